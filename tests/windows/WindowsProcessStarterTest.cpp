/*
 * Runs lists of awkward words along two routes and expects them back unchanged. The first joins
 * them with CommandLineOf and has CommandLineToArgvW take the line apart in memory. The second
 * starts the recorder as a real process and reads back the arguments its C runtime saw. A last
 * test covers starts that must report failure.
 */
#include "platform/windows/WindowsProcessStarter.h"

#include "WindowsTempFolder.h"

#include "platform/windows/CommandLine.h"
#include "platform/windows/WideText.h"
#include "platform/windows/Win32.h"
#include "platform/windows/WindowsFiles.h"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <string>
#include <vector>

namespace {
// Each list begins with the program's own word. A word with blanks that ends in a backslash is a
// hard case: inside quotes that backslash must be doubled, or it would escape the closing quote.
const std::vector<std::wstring> HardWords[] = {
    {L"C:\\study\\mplay32.exe", L"/play", L"/close", L"C:\\study\\poik.wav"},
    {L"C:\\My Study\\mplay32.exe", L"C:\\My Study\\a word.wav"},
    {L"p", L"say \"hi\"", L"back\\slash\\", L"quote at end\\\"", L"", L"tab\there"},
    {L"p", L"C:\\trailing\\", L"C:\\with blank\\", L"\\\\server\\share\\x y"},
    {L"p", L"\u00e9t\u00e9 \u041e\u043f\u044b\u0442"},
};

// The recorder beside the test program.
std::string Recorder()
{
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    path = path.substr(0, path.find_last_of(L'\\') + 1) + L"argument_recorder.exe";
    return Utf8FromWide(path);
}
} // namespace

TEST(CommandLine, TheWindowsRulesGiveBackEveryWordWhole)
{
    for (const auto &words : HardWords) {
        const std::wstring line = CommandLineOf(words);
        SCOPED_TRACE(Utf8FromWide(line));
        int count = 0;
        wchar_t **parsed = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(parsed, nullptr);
        std::vector<std::wstring> back(parsed, parsed + count);
        // The words are copied into back first, since this one call frees the pointers and their
        // text together.
        LocalFree(parsed);
        EXPECT_EQ(back, words);
    }
}

TEST(WindowsProcessStarter, TheArgumentsReachTheProgramWhole)
{
    WindowsTempFolder folder;
    WindowsProcessStarter starter;
    for (const auto &words : HardWords) {
        const std::string record = folder / "arguments.bin";
        // Every round uses the same record name, so a record left from the round before would be
        // read as this round's answer.
        DeleteFileW(WidePath(record).c_str());
        std::vector<std::string> arguments {record};
        std::string expected;
        for (std::size_t i = 1; i < words.size(); ++i) {
            arguments.push_back(Utf8FromWide(words[i]));
            // Ending each word with a NUL keeps empty words visible: "a" and "" give a, NUL, NUL.
            expected += Utf8FromWide(words[i]) + std::string(1, '\0');
        }
        SCOPED_TRACE(Utf8FromWide(CommandLineOf(words)));
        ASSERT_TRUE(starter.StartDetached(Recorder(), arguments));
        std::string got;
        WindowsFiles files;
        // The start does not wait for the recorder, so the record is polled for about five
        // seconds. It is renamed into place when complete, so no half-written record is read.
        for (int i = 0; i < 500 && files.ReadAll(record, got) != 0; ++i)
            Sleep(10);
        EXPECT_EQ(got, expected);
    }
}

TEST(WindowsProcessStarter, AProgramThatIsNotThereIsNotStarted)
{
    WindowsTempFolder folder;
    WindowsProcessStarter starter;
    EXPECT_FALSE(starter.StartDetached(folder / "mplay32.exe", {"/play"}));
    EXPECT_FALSE(starter.StartDetached("", {}));
    // The explicit length 3 keeps the NUL inside the word; a command line ends at its first NUL
    // and could not carry it.
    EXPECT_FALSE(starter.StartDetached(Recorder(), {std::string("a\0b", 3)}));
}
