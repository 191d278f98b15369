/*
 * Starts the built player as a child process with arguments it cannot play, then checks its exit
 * status and the report file it leaves. The report's path travels in an environment variable of
 * the test process, which the child inherits, so it must be set before the start and runs must not
 * overlap. Each case deletes the old report first, because a missing report is one of the expected
 * results.
 */
#include "WindowsTempFolder.h"

#include "platform/windows/CommandLine.h"
#include "platform/windows/WideText.h"
#include "platform/windows/Win32.h"
#include "platform/windows/WindowsFiles.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// The Windows player's answers to what it cannot play, and its timing report. (Its first sound
// through a sound server is measured by bench/wine-play-latency.)

namespace {
// Runs the player built beside the tests with these arguments and the report file set; returns
// its exit status.
DWORD RunPlayer(const std::vector<std::wstring> &arguments, const std::string &report)
{
    const std::wstring player = WidePath(VELTRAN_BINARY_DIR "/mplay32.exe");
    std::vector<std::wstring> words {player};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // Not const, because CreateProcessW may write into the command line it is given.
    std::wstring line = CommandLineOf(words);
    SetEnvironmentVariableW(L"MPLAY32_REPORT_FILE", WidePath(report).c_str());
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started {};
    if (!CreateProcessW(player.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started))
        return 1000;
    WaitForSingleObject(started.hProcess, 30000);
    // 1000 means the player was not started and 1001 that its status could not be read. One still
    // running after 30 seconds gives STILL_ACTIVE (259), so none of these passes for an expected 1
    // or 2.
    DWORD status = 1001;
    GetExitCodeProcess(started.hProcess, &status);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    SetEnvironmentVariableW(L"MPLAY32_REPORT_FILE", nullptr);
    return status;
}
} // namespace

TEST(WindowsPlayer, WhatItCannotPlayEndsItWithAFailureAndAReportOfNoSamples)
{
    WindowsTempFolder folder;
    WindowsFiles files;
    files.OpenForAppend(1, folder / "not a sound.wav", true);
    files.Write(1, "RIFX this is no wave file at all");
    files.CloseAll();
    struct Case
    {
        const char *name;
        std::vector<std::wstring> arguments;
        DWORD status;
        bool reports;
    };
    // Switches are taken in either case and on either side of the file name. A single file that
    // cannot be played ends with 1 and a report; two files end with 2 and none.
    const Case cases[] = {
        {"a missing file", {L"/play", L"/close", WidePath(folder / "poik.wav")}, 1, true},
        {"a file that is no RIFF WAVE",
         {L"/CLOSE", WidePath(folder / "not a sound.wav"), L"/Play"},
         1,
         true},
        {"two files", {L"/play", L"a.wav", L"b.wav"}, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string report = folder / "report.txt";
        DeleteFileW(WidePath(report).c_str());
        EXPECT_EQ(RunPlayer(c.arguments, report), c.status);
        std::string line;
        const int read = files.ReadAll(report, line);
        if (c.reports) {
            EXPECT_EQ(read, 0);
            // Searching backwards from position 0 finds the text only at the very start of the
            // line.
            EXPECT_EQ(line.rfind("first-samples-ns=-1 peak-rss-kb=", 0), 0u) << line;
            EXPECT_NE(line.find(" frames=0 status=1\n"), std::string::npos) << line;
        } else {
            EXPECT_EQ(read, FileError::FileNotFound);
        }
    }
}
