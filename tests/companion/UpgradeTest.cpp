/*
 * Checks that an upgrade exchanges the program and the player of a study folder and leaves the
 * study's own files alone, also when it is refused or killed midway. UpgradeFixture lays out an
 * installed version and an old study in a scratch folder, Run calls the upgrade and collects what
 * it says, and StudyFiles takes a picture of the folder before and after. Small shell scripts
 * stand for programs, because the upgrade learns a version by running the file. The last tests
 * cover that question alone, with programs that answer, stay silent or do not end. Paths of real
 * programs come in as macros, and an empty BUILT_PROGRAM skips its checks.
 */
#include "FolderUpgrade.h"
#include "StudyLauncher.h"
#include "TempFolder.h"
#include "Version.h"

#include "platform/ProgramFileLock.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace companion;
namespace fs = std::filesystem;

// Everything under a folder but the program and the player, with the bytes and times of the files.
std::map<std::string, std::string> StudyFiles(const std::string &root)
{
    std::map<std::string, std::string> files;
    // A missing folder, or a file of that name, gives an empty map, so the refused cases can be
    // compared in the same way.
    if (!fs::is_directory(root))
        return files;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        // These are the names an upgrade may write. They are compared with the path relative to
        // the root, so a file of the same name in a subfolder is still watched.
        if (name == "veltran" || name == "mplay32.exe" || name == StudyLauncherFile)
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        struct stat info
        {
        };
        ::lstat(entry.path().c_str(), &info);
        // The time in nanoseconds shows a file rewritten with the same bytes. A subfolder's time
        // changes when a file is made or removed in it. The root is not an entry of its own, so
        // its time, which any replacement changes, is left out.
        files[name] = std::to_string(info.st_mtim.tv_sec) + "."
            + std::to_string(info.st_mtim.tv_nsec) + ":"
            + (entry.is_regular_file() ? std::string(std::istreambuf_iterator<char>(in),
                                                     std::istreambuf_iterator<char>())
                                       : std::string("(folder)"));
    }
    return files;
}

// Answers --version with one line such as "veltran 0.2.0". Text appended to the script is still
// read by the shell, so the large program of the kill test puts "exit 0" before its padding. The
// version stands in single quotes and must not contain one.
std::string VersionScript(const std::string &version)
{
    return "#!/bin/sh\n[ \"$1\" = --version ] && echo 'veltran " + version + "'\n";
}

// A started program, ended by the test whatever happens.
struct StartedProgram
{
    // Above 0 only while there is a process to end. The check in the destructor matters, because
    // kill with -1 signals every process the user may signal, and with 0 the caller's own process
    // group.
    pid_t pid = -1;
    ~StartedProgram()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// A scratch place with the installed program (version 0.2.0) and player, and a study folder of an
// older version with lists, sounds, results and backups, which an upgrade must leave alone.
struct UpgradeFixture : ::testing::Test
{
    UpgradeFixture()
    {
        Program("installed/veltran", VersionScript("0.2.0"));
        Program("installed/mplay32.exe", "#!/bin/sh\n# the player of 0.2.0\nexit 0\n");
        // Only the path is set; each test decides what stands there. The blank in the name also
        // tests that the path is handled whole.
        request.folder = scratch.path + "/study 1";
        request.programFrom = scratch.path + "/installed";
    }
    // The files are made executable because they are run to ask their version, and because the
    // upgraded program is expected to have mode 0755.
    void Program(const std::string &name, const std::string &bytes)
    {
        ::chmod(scratch.Write(name, bytes).c_str(), 0755);
    }
    // The program varies from case to case, but the player is the one of 0.0.9 each time. So even
    // a study with the installed version of the program still has a player to replace, unless the
    // case copies the new one over it. The empty backup and the file in a subfolder are there for
    // StudyFiles to compare.
    void OldStudy(const std::string &program)
    {
        Program("study 1/veltran", program);
        Program("study 1/mplay32.exe", "#!/bin/sh\n# the player of 0.0.9\nexit 0\n");
        scratch.Write("study 1/testitems.txt", "plin\tpnin\tn\t1\r\n");
        scratch.Write("study 1/fillers.txt", "mabe\tn\t1\r\n");
        scratch.Write("study 1/plin.wav", "RIFF");
        scratch.Write("study 1/Results.txt", " 1\tcalibration line to no.\r\n");
        scratch.Write("study 1/BackupOfResults_2026-12-21_10-00-00.txt", "");
        scratch.Write("study 1/notes/what we changed.txt", "nothing");
    }
    int Run()
    {
        // Empties the text of the run before, so that a message found afterwards was said by this
        // one.
        out.str("");
        return UpgradeProgramFolder(request, out);
    }

    TempFolder scratch;
    UpgradeRequest request;
    std::ostringstream out;
};

struct UpgradeCase
{
    const char *name;
    // Gets the StartedProgram from the loop, so that a process started here is still running when
    // the upgrade is tried.
    std::function<void(UpgradeFixture &, StartedProgram &)> setUp;
    int status;
    std::vector<std::string> said; // what the command must say, each in its output
    bool upgraded; // the folder then has the installed program and player
};

// Each case lays out a folder, runs the upgrade once and checks status, messages and files.
// Whatever the outcome, the study's files must be the same; a refusal must also leave the program
// and player as they were and make no launcher.
TEST_F(UpgradeFixture, ReplacesOnlyTheProgramAndThePlayerOfAFolderThatIsNotRunning)
{
    const std::string older = "the program was version 0.0.9 and is now version 0.2.0.";
    const UpgradeCase cases[] = {
        {"older version",
         [](UpgradeFixture &f, StartedProgram &) { f.OldStudy(VersionScript("0.0.9")); },
         0,
         {older, "Replaced: mplay32.exe, veltran.", "Left as they were: the word lists"},
         true},
        {"a program from before --version",
         [](UpgradeFixture &f, StartedProgram &) {
             // Prints the same text whatever it is asked, so no version can be read from it. That
             // does not stop the upgrade; only the installed program must tell its version.
             f.OldStudy("#!/bin/sh\necho 'Veltran experiment'\n");
         },
         0,
         {"the program was a version that does not tell its number and is now version 0.2.0."},
         true},
        {"same version, same files",
         [](UpgradeFixture &f, StartedProgram &) {
             // OldStudy has put the old player there, so it is overwritten with the installed one.
             // Without the copy this would be the next case, where the player is replaced.
             f.OldStudy(VersionScript("0.2.0"));
             fs::copy_file(f.scratch.path + "/installed/mplay32.exe",
                           f.request.folder + "/mplay32.exe", fs::copy_options::overwrite_existing);
         },
         0,
         {"the program and the player are already the installed ones (version 0.2.0)."},
         true},
        {"same version, the player of another build",
         [](UpgradeFixture &f, StartedProgram &) { f.OldStudy(VersionScript("0.2.0")); },
         0,
         {"the program was version 0.2.0 and is now version 0.2.0.", "Replaced: mplay32.exe."},
         true},
        {"missing folder",
         [](UpgradeFixture &, StartedProgram &) {},
         1,
         {"study 1: no such folder.", "Nothing was changed."},
         false},
        {"not a program folder",
         [](UpgradeFixture &f, StartedProgram &) {
             f.OldStudy(VersionScript("0.0.9"));
             // The lists, sounds and player stay, so it is the missing program alone that makes
             // the upgrade refuse.
             fs::remove(f.request.folder + "/veltran");
         },
         1,
         {"not a program folder (it holds no program veltran)", "Nothing was changed."},
         false},
        {"a folder of that name that is a file",
         [](UpgradeFixture &f, StartedProgram &) { f.scratch.Write("study 1", "text"); },
         1,
         {"no such folder"},
         false},
        {"running",
         [](UpgradeFixture &f, StartedProgram &started) {
             // The empty file is only a placeholder for the copy, which has to be allowed to
             // overwrite it.
             f.OldStudy("");
             fs::copy_file(FAKE_PROGRAM, f.request.folder + "/veltran",
                           fs::copy_options::overwrite_existing);
             // The pipe tells when the program is really running: the child's output goes into it,
             // and the parent waits for the first bytes. Without the wait the upgrade could look
             // before the child had become the program.
             int ready[2];
             ASSERT_EQ(::pipe(ready), 0);
             started.pid = ::fork();
             if (started.pid == 0) {
                 ::dup2(ready[1], STDOUT_FILENO);
                 const std::string program = f.request.folder + "/veltran";
                 ::execl(program.c_str(), program.c_str(), nullptr);
                 ::_exit(127);
             }
             ::close(ready[1]);
             // The parent has closed its own writing end. If the program cannot be started, the
             // child's exit closes the last one and read returns 0 instead of waiting forever.
             char said[8] = {};
             ASSERT_GT(::read(ready[0], said, sizeof said), 0) << "the program did not start";
             ::close(ready[0]);
         },
         1,
         {"study 1: its program is running (process ", "Nothing was changed."},
         false},
        {"installed program missing",
         [](UpgradeFixture &f, StartedProgram &) {
             f.OldStudy(VersionScript("0.0.9"));
             f.request.programFrom = f.scratch.path + "/nowhere";
         },
         1,
         {"nowhere/veltran: not found", "Nothing was changed."},
         false},
        {"installed program that tells no version",
         [](UpgradeFixture &f, StartedProgram &) {
             f.OldStudy(VersionScript("0.0.9"));
             // Ends well but prints nothing, so a good exit status alone is not taken as an
             // answer.
             f.Program("installed/veltran", "#!/bin/sh\nexit 0\n");
         },
         1,
         {"installed/veltran: does not tell its version", "Nothing was changed."},
         false},
    };
    for (const UpgradeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left a folder, a plain file or nothing under this name;
        // remove_all copes with each.
        fs::remove_all(request.folder);
        // Some cases point to another place or overwrite the installed program, so both are put
        // back before the next one.
        request.programFrom = scratch.path + "/installed";
        Program("installed/veltran", VersionScript("0.2.0"));
        // Declared inside the loop, so that its destructor ends the program before the next case
        // clears the folder.
        StartedProgram started;
        c.setUp(*this, started);
        // Taken after setUp and before Run, so a difference can come only from the upgrade.
        const auto before = StudyFiles(request.folder);
        const std::string program = scratch.Read("study 1/veltran");
        const std::string player = scratch.Read("study 1/mplay32.exe");

        EXPECT_EQ(Run(), c.status) << out.str();
        for (const std::string &text : c.said)
            EXPECT_NE(out.str().find(text), std::string::npos) << out.str();
        // Checked for refused cases too. The launcher is left out of the comparison, since a
        // successful upgrade adds it.
        EXPECT_EQ(StudyFiles(request.folder), before) << "a file of the study was touched";
        if (c.upgraded) {
            EXPECT_EQ(scratch.Read("study 1/veltran"), scratch.Read("installed/veltran"));
            EXPECT_EQ(scratch.Read("study 1/mplay32.exe"), scratch.Read("installed/mplay32.exe"));
            EXPECT_EQ(fs::status(request.folder + "/veltran").permissions() & fs::perms::all,
                      fs::perms(0755));
            // Expected also where the program and player were already the installed ones: the
            // launcher is made even when nothing is replaced.
            EXPECT_TRUE(scratch.Exists(std::string("study 1/") + StudyLauncherFile));
            // Files being written carry this prefix until they take their final name, so none may
            // remain after an upgrade that ended by itself.
            for (const auto &entry : fs::directory_iterator(request.folder))
                EXPECT_NE(entry.path().filename().string().rfind(".upgrade-", 0), 0u)
                    << entry.path() << " was left behind";
        } else {
            EXPECT_EQ(scratch.Read("study 1/veltran"), program);
            EXPECT_EQ(scratch.Read("study 1/mplay32.exe"), player);
            EXPECT_FALSE(scratch.Exists(std::string("study 1/") + StudyLauncherFile));
        }
    }
}

// A run of another user cannot be looked into, but holds its lock on the program file as every
// run of this version does.
TEST_F(UpgradeFixture, RefusesWhileARunHoldsItsLockOnTheProgram)
{
    OldStudy(VersionScript("0.0.9"));
    const std::string program = scratch.Read("study 1/veltran");
    {
        // The lock is held in the test's own process, so the refusal depends on a lock that also
        // conflicts between two openings within one process. No program is running, which is why
        // the message expected below names no process number.
        const ProgramFileLock run(request.folder + "/veltran", ProgramFileLock::Kind::Shared);
        ASSERT_TRUE(run.Held());
        EXPECT_EQ(Run(), 1);
        EXPECT_NE(out.str().find("study 1: its program is running. End the run"), std::string::npos)
            << out.str();
        EXPECT_EQ(scratch.Read("study 1/veltran"), program);
    }
    // The block has ended and released the lock; the same request now goes through, so the refusal
    // left nothing in its way.
    EXPECT_EQ(Run(), 0) << out.str();
    EXPECT_EQ(scratch.Read("study 1/veltran"), scratch.Read("installed/veltran"));
}

// The program of this build holds the lock from its start (here it waits in the message box that
// tells of the missing word lists) until it ends.
TEST_F(UpgradeFixture, TheProgramHoldsItsLockWhileItRuns)
{
    if (std::string(BUILT_PROGRAM).empty())
        GTEST_SKIP() << "the program is not built here";
    fs::create_directories(request.folder);
    const std::string program = request.folder + "/veltran";
    fs::copy_file(BUILT_PROGRAM, program);
    StartedProgram started;
    started.pid = ::fork();
    // The offscreen platform lets the Qt program start without a display. The child leaves by
    // _exit if the start fails, so it does not run the test program's own clean-up a second time.
    if (started.pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const int nothing = ::open("/dev/null", O_WRONLY);
        ::dup2(nothing, STDERR_FILENO);
        ::execl(program.c_str(), program.c_str(), nullptr);
        ::_exit(127);
    }
    // The program takes its lock some time after the fork, so the test asks again until it sees
    // the lock or the time is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool locked = false;
    while (!locked && std::chrono::steady_clock::now() < deadline) {
        const ProgramFileLock upgrade(program, ProgramFileLock::Kind::Exclusive);
        // EWOULDBLOCK means that someone else holds the lock. Another failure, such as a file that
        // cannot be opened, must not pass for it.
        locked = !upgrade.Held() && upgrade.Failure() == EWOULDBLOCK;
        if (!locked)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(locked) << "the running program holds no lock on its file";
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(out.str().find("its program is running (process " + std::to_string(started.pid)),
              std::string::npos)
        << out.str();

    ::kill(started.pid, SIGKILL);
    ::waitpid(started.pid, nullptr, 0);
    // The process has been waited for, so its number may be given to another one; the destructor
    // must not signal it. The lock must now be free although SIGKILL left the program no chance to
    // release it.
    started.pid = -1;
    EXPECT_TRUE(ProgramFileLock(program, ProgramFileLock::Kind::Exclusive).Held())
        << "the lock outlived the program";
}

// The command killed at random moments of an upgrade: the folder holds a whole program and a
// whole player, old or new, every time, and the study's files as they were.
TEST_F(UpgradeFixture, AKillMidUpgradeLeavesAWorkingFolder)
{
    // A large program, so that a kill often comes while it is being written.
    Program("installed/veltran", VersionScript("0.2.0") + "exit 0\n" + std::string(16 << 20, '#'));
    // A few dozen bytes against the more than 16 MiB of the installed program, so the size alone
    // tells old from new, and both from a half-written file.
    const std::string oldProgram = VersionScript("0.0.9");
    // The kills fall anywhere in the time a whole upgrade takes here.
    OldStudy(oldProgram);
    // One complete upgrade is timed first. Its length is the range from which the moments of the
    // kills are drawn.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Run(), 0) << out.str();
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
    // The fixed seed gives the same series of numbers on each run; the delays still vary with the
    // measured time.
    std::mt19937 random(20261221);
    int cutOff = 0;
    for (int kill = 0; kill < 20; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        // Each round starts again from the old study, whatever the last kill left behind.
        fs::remove_all(request.folder);
        OldStudy(oldProgram);
        const std::string oldPlayer = scratch.Read("study 1/mplay32.exe");
        const auto before = StudyFiles(request.folder);
        // The upgrade runs as the real command in a process of its own, so that it can be killed
        // without ending the test. The fork comes before the watcher thread is started, while this
        // test has no second thread of its own.
        const pid_t child = ::fork();
        if (child == 0) {
            const int nothing = ::open("/dev/null", O_WRONLY);
            ::dup2(nothing, STDOUT_FILENO);
            ::execl(COMPANION, COMPANION, "upgrade", request.folder.c_str(), "--from",
                    request.programFrom.c_str(), nullptr);
            ::_exit(127);
        }
        // Whoever looks at the folder meanwhile (a program started, a copy) finds a whole program
        // under its name at every moment, never one being written.
        std::atomic<bool> done = false;
        // Filled by the watcher alone and read only after join, so it needs no lock.
        std::set<off_t> sizesSeen;
        std::thread watcher([&] {
            const std::string path = request.folder + "/veltran";
            while (!done) {
                struct stat info
                {
                };
                if (::stat(path.c_str(), &info) == 0)
                    sizesSeen.insert(info.st_size);
            }
        });
        // Adding 1 includes the full time and avoids a division by 0: with 50000 measured, the
        // wait is 0 to 50000 microseconds. If the command has already ended, its number stays
        // taken until waitpid, so the kill cannot hit another process.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (whole + 1)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Set once the child is gone, so the watcher looks for as long as the command can change
        // the folder.
        done = true;
        watcher.join();
        for (const off_t size : sizesSeen)
            EXPECT_TRUE(size == static_cast<off_t>(oldProgram.size())
                        || size == static_cast<off_t>(scratch.Read("installed/veltran").size()))
                << "a program of " << size << " bytes under its name";
        if (WIFSIGNALED(status))
            ++cutOff;

        const std::string program = scratch.Read("study 1/veltran");
        const std::string player = scratch.Read("study 1/mplay32.exe");
        // Program and player are judged separately: a kill between the two may leave one new and
        // the other old, but each must be whole.
        EXPECT_TRUE(program == oldProgram || program == scratch.Read("installed/veltran"))
            << "a program of " << program.size() << " bytes";
        EXPECT_TRUE(player == oldPlayer || player == scratch.Read("installed/mplay32.exe"));
        EXPECT_EQ(fs::status(request.folder + "/veltran").permissions() & fs::perms::all,
                  fs::perms(0755));
        auto after = StudyFiles(request.folder);
        // A file being written beside its place when the kill came stays behind, hidden, under
        // a name no program or list takes.
        std::erase_if(after, [](const auto &file) {
            // Names are relative to the study folder, so this forgives leftovers at its top level
            // only. Everything else must match in name, time and bytes.
            return file.first.rfind(".upgrade-", 0) == 0 || file.first.rfind(".new-", 0) == 0;
        });
        EXPECT_EQ(after, before);
    }
    // A round counts only if the signal ended the command. At least 6 of the 20 must have done so,
    // or the test would mostly have looked at finished upgrades.
    EXPECT_GT(cutOff, 5) << "too few kills came before the upgrade had ended";
}

TEST(ProgramVersionTest, IsToldByTheProgramsOfThisBuild)
{
    // Only the number is returned, without the program's name before it. A program that cannot be
    // started gives no value.
    EXPECT_EQ(ProgramVersion(FAKE_PROGRAM), std::optional<std::string>("0.0.1"));
    EXPECT_EQ(ProgramVersion("/nonexistent/veltran"), std::nullopt);
    if (std::string(BUILT_PROGRAM).empty())
        GTEST_SKIP() << "the program is not built here";
    // Without a display and with a platform that does not exist: the version comes before any
    // window.
    EXPECT_EQ(ProgramVersion(BUILT_PROGRAM), std::optional<std::string>(VeltranVersion));
}

TEST(ProgramVersionTest, TheCompanionTellsTheSameVersion)
{
    // COMPANION is a string literal joined to the option at compile time, and the shell splits the
    // result at blanks.
    FILE *said = ::popen(COMPANION " --version", "r");
    ASSERT_NE(said, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, said), nullptr);
    EXPECT_EQ(::pclose(said), 0);
    // fgets keeps the line end, so the comparison covers the complete line.
    EXPECT_EQ(std::string(line), "veltran-companion " + std::string(VeltranVersion) + "\n");
}

// Run by root, upgrade asks another user's program as that user, never with root's rights.
TEST(ProgramVersionTest, AnotherUsersProgramRunsAsItsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root runs programs of other users";
    TempFolder scratch;
    ::chmod(scratch.path.c_str(), 0755);
    // The script gives the number of the user it runs as in place of a version, so the answer
    // shows whose rights it had. The scratch folder was opened to others first, or that user could
    // not reach the file.
    const std::string path = scratch.Write("veltran", "#!/bin/sh\necho \"veltran $(id -u)\"\n");
    ::chmod(path.c_str(), 0755);
    // While root still owns the file it runs as root. After the change of owner the same bytes
    // must give the owner's number.
    ASSERT_EQ(ProgramVersion(path), std::optional<std::string>("0"));
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(ProgramVersion(path), std::optional<std::string>("65534"));
}

// A program that never ends, and one that never closes its output, are ended.
TEST(ProgramVersionTest, AProgramThatDoesNotEndIsEnded)
{
    TempFolder scratch;
    // The second script prints a good version line and then stays, and still counts as giving no
    // version: the program has to end as well. Through exec, sleep takes the place of the shell,
    // so ending that one process leaves nothing running.
    const struct
    {
        const char *name;
        const char *script;
    } cases[] = {
        {"silent", "#!/bin/sh\nexec sleep 60\n"},
        {"tells and stays", "#!/bin/sh\necho 'veltran 9.9'\nexec sleep 60\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch.Write(c.name, c.script);
        ::chmod(path.c_str(), 0755);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ProgramVersion(path), std::nullopt);
        // Well below the 60 seconds of the sleep, so a pass means the program was ended and not
        // waited for.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
}

} // namespace
