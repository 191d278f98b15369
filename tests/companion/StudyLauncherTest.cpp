#include "StudyLauncher.h"

#include "TempFolder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using namespace companion;

// Folder names as a lab gives them, each with characters a desktop entry must quote or escape.
const char *const AwkwardNames[] = {
    "study 1",       "the \"big\" study",
    "100% sure",     "cost $HOME and `date`",
    "back\\slash",   "it's (a) study; #1 & more <x> | ~ * ?",
    "tab\there",     " leading blank",
    "Stud\xC3\xA4r",
};

TEST(StudyLauncherTest, ExecArgumentsAreQuotedByTheDesktopEntryRules)
{
    const struct
    {
        const char *argument;
        const char *written;
    } cases[] = {
        {"/home/lab/study 1/veltran", "\"/home/lab/study 1/veltran\""},
        {"/a \"b\"/veltran", "\"/a \\\\\"b\\\\\"/veltran\""},
        {"/100%/veltran", "\"/100%%/veltran\""},
        {"/$HOME/`x`/veltran", "\"/\\\\$HOME/\\\\`x\\\\`/veltran\""},
        {"/back\\slash/veltran", "\"/back\\\\\\\\slash/veltran\""},
        {"/new\nline/veltran", "\"/new\\nline/veltran\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(ExecArgument(c.argument), c.written);
    }
}

TEST(StudyLauncherTest, APathThatIsNotUtf8GetsNoLauncher)
{
    EXPECT_EQ(StudyLauncherText("/home/lab/Stud\xE4r"), std::nullopt);
    EXPECT_EQ(StudyLauncherText("relative/study"), std::nullopt);
    EXPECT_NE(StudyLauncherText("/home/lab/Stud\xC3\xA4r"), std::nullopt);
}

int Status(const std::string &command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::string &path)
{
    std::string text = "'";
    for (const char c : path)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// The launcher as the desktop reads it: the validator finds nothing wrong, and GLib's launcher,
// which file managers use, starts the very program of the folder.
TEST(StudyLauncherTest, TheDesktopStartsTheFoldersProgram)
{
    if (std::string(DESKTOP_FILE_VALIDATE).empty() || std::string(GIO).empty())
        GTEST_SKIP() << "desktop-file-validate or gio is not installed";
    TempFolder scratch;
    for (const char *name : AwkwardNames) {
        SCOPED_TRACE(name);
        const std::string folder = scratch.path + "/" + name;
        // The folder's program writes down that it was started, and in which folder; whole, so
        // that the test never reads the file between its making and its line.
        const std::string program
            = scratch.Write(std::string(name) + "/veltran",
                            "#!/bin/sh\npwd > started.part && mv started.part started\n");
        ::chmod(program.c_str(), 0755);
        std::vector<std::string> made;
        std::vector<std::string> kept;
        std::ostringstream out;
        PutStudyLauncher(folder, false, made, kept, out);
        ASSERT_EQ(made, std::vector<std::string> {StudyLauncherFile}) << out.str();
        const std::string launcher = folder + "/" + StudyLauncherFile;
        struct stat info
        {
        };
        ASSERT_EQ(::stat(launcher.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0755u) << "a file manager starts only an executable one";

        EXPECT_EQ(Status(std::string(DESKTOP_FILE_VALIDATE) + " " + Quoted(launcher)), 0)
            << scratch.Read(std::string(name) + "/" + StudyLauncherFile);
        EXPECT_EQ(Status(std::string(GIO) + " launch " + Quoted(launcher) + " >/dev/null 2>&1"), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!scratch.Exists(std::string(name) + "/started")
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(scratch.Read(std::string(name) + "/started"), folder + "\n")
            << scratch.Read(std::string(name) + "/" + StudyLauncherFile);

        // Made once; kept when new comes again, written anew when asked to.
        made.clear();
        PutStudyLauncher(folder, false, made, kept, out);
        EXPECT_TRUE(made.empty());
        EXPECT_EQ(kept.back(), StudyLauncherFile);
    }
}

} // namespace
