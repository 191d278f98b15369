/*
 * Runs real programs through PosixProcessStarter and checks what reaches them and what comes back.
 * The detached tests start a recorder program that writes what it received into a file; the test
 * waits for that file and compares its text. The tests of endings run small shell scripts instead,
 * once with Run, which returns the ending, and once with StartWatched, whose callback runs from
 * DeliverEndings. Zombies are looked for by counting this process's children in /proc, so a child
 * left over from elsewhere in the same process would count too.
 */
#include "SystemTestSupport.h"

#include "platform/PosixProcessStarter.h"

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
const std::string Recorder = ARGUMENT_RECORDER;

// Waits up to ten seconds for the file to appear and returns what it holds.
std::string AwaitFile(const std::string &path)
{
    for (int i = 0; i < 1000 && access(path.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ReadWholeFile(path);
}

// The children of this process that exist now, zombies included.
int ChildCount()
{
    int count = 0;
    const std::string me = std::to_string(getpid());
    if (DIR *proc = opendir("/proc")) {
        while (const dirent *entry = readdir(proc)) {
            const std::string stat = ReadWholeFile(std::string("/proc/") + entry->d_name + "/stat");
            // The command name may itself hold blanks and parentheses, so the last ')' ends it:
            // "12 (a) b) S 7" leaves " S 7", state S and parent 7. Entries that yield no such
            // text, such as /proc/meminfo, are passed over.
            const auto close = stat.rfind(')');
            if (close == std::string::npos)
                continue;
            // After the command in parentheses: the state, then the parent's id.
            std::string state, parent;
            std::istringstream fields(stat.substr(close + 1));
            fields >> state >> parent;
            count += parent == me;
        }
        closedir(proc);
    }
    return count;
}

struct PosixStart : ::testing::Test
{
    TempFolder folder;
    PosixProcessStarter starter;
    // Built from folder, so it must stay declared after it: members are initialised in the order
    // of declaration.
    const std::string record = folder.path("record");
};
} // namespace

TEST_F(PosixStart, EveryArgumentArrivesWholeAsGiven)
{
    const std::vector<std::string> arguments
        = {"/play", "a word with blanks", "it's \"quoted\"", "", "$HOME;ls *|x", "  "};
    std::vector<std::string> all = arguments;
    // The recorder takes the path of its record as first argument, which is why that path is
    // missing from the expected text.
    all.insert(all.begin(), record);
    ASSERT_TRUE(starter.StartDetached(Recorder, all));

    // Each argument is closed by a NUL, so the empty one still shows as a single byte and two
    // words cannot pass for one with a blank.
    std::string expected;
    for (const std::string &argument : arguments)
        expected += argument + '\0';
    const std::string got = AwaitFile(record);
    EXPECT_EQ(got.substr(0, got.find("fds:")), expected);
}

TEST_F(PosixStart, TheChildGetsNoneOfThisProgramsOpenFiles)
{
    // Opened the way a careless library would, inheritable.
    const int held = open(folder.path("held").c_str(), O_WRONLY | O_CREAT, 0600);
    // Descriptors 0 to 2 are the standard streams; a failed open, -1, stops the test here as well.
    ASSERT_GE(held, 3);
    ASSERT_TRUE(starter.StartDetached(Recorder, {record}));
    const std::string got = AwaitFile(record);
    close(held);
    // No arguments follow the record's path, so the bare heading means that no descriptor was
    // listed.
    EXPECT_EQ(got, "fds:");
}

TEST_F(PosixStart, TheChildRunsOffTheProcessorOfTheThreadThatStartedIt)
{
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    std::vector<int> two;
    for (int cpu = 0; cpu < CPU_SETSIZE && two.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &mine))
            two.push_back(cpu);
    if (two.size() < 2)
        GTEST_SKIP() << "a single processor: there is no other to move the child to";
    // This thread on two processors: the child may use only the one it is not on.
    cpu_set_t pair;
    CPU_ZERO(&pair);
    CPU_SET(two[0], &pair);
    CPU_SET(two[1], &pair);
    ASSERT_EQ(sched_setaffinity(0, sizeof pair, &pair), 0);
    setenv("RECORD_PROCESSORS_AFTER_MS", "100", 1);
    // Kept in a variable and asserted only after the environment and the affinity are restored,
    // because a failing ASSERT leaves the test at once.
    const bool started = starter.StartDetached(Recorder, {record});
    unsetenv("RECORD_PROCESSORS_AFTER_MS");
    sched_setaffinity(0, sizeof mine, &mine);
    ASSERT_TRUE(started);
    const std::string got = AwaitFile(record);
    const std::string processors = got.substr(got.find("cpus:") + 5);
    // Either processor is right, since the thread may have been on either when it started the
    // child; a list of both equals neither string.
    EXPECT_TRUE(processors == " " + std::to_string(two[0])
                || processors == " " + std::to_string(two[1]))
        << "the child may run on:" << processors;
}

TEST_F(PosixStart, AnEndedChildIsNotLeftAsAZombie)
{
    ASSERT_TRUE(starter.StartDetached(Recorder, {record}));
    // The record shows that the child really ran, so a count of zero afterwards means it was
    // reaped and not that it never started.
    ASSERT_NE(AwaitFile(record), "");
    int children = ChildCount();
    for (int i = 0; i < 500 && children > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        children = ChildCount();
    }
    EXPECT_EQ(children, 0);
}

TEST_F(PosixStart, AProgramThatCannotBeRunIsAFailure)
{
    WriteWholeFile(folder.path("not-a-program"), "#!/bin/sh\necho hello\n");
    chmod(folder.path("not-a-program").c_str(), 0644);
    // The starter never searches PATH: a bare name is a file in the working folder.
    ASSERT_EQ(access("true", F_OK), -1);
    const std::vector<std::string> programs
        = {folder.path("mplay32.exe"), folder.path("not-a-program"), folder.folder, "true", ""};
    for (const std::string &program : programs) {
        SCOPED_TRACE(program);
        EXPECT_FALSE(starter.StartDetached(program, {record}));
    }
    // The length 3 keeps the NUL inside the string; passed on as a C string, the argument would
    // arrive as just "a".
    EXPECT_FALSE(starter.StartDetached(Recorder, {record, std::string("a\0b", 3)}));
    // Cut at its NUL, this name would be the recorder's own valid path, so the start has to be
    // refused before that happens.
    EXPECT_FALSE(starter.StartDetached(Recorder + std::string("\0x", 2), {record}));
    // Gives a program started by mistake time to write its record before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(access(record.c_str(), F_OK), 0) << "a refused start ran something";
}

// A program that is waited for, or watched, ends with its status and what it said on its
// standard output and error; a watched one is told only when the station delivers the endings.
TEST_F(PosixStart, AnEndingBringsTheStatusAndWhatTheProgramSaid)
{
    const struct
    {
        const char *name;
        const char *script;
        // The exit code, or 128 plus the signal's number: SIGTERM is 15, so 143.
        int status;
        const char *said;
    } cases[] = {
        {"ends well, says on output", "echo found it\n", 0, "found it\n"},
        {"fails, says on error", "echo one >&2\necho two\nexit 3\n", 3, "one\ntwo\n"},
        {"ended by a signal", "kill -TERM $$\n", 128 + SIGTERM, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = folder.path("script");
        WriteWholeFile(script, std::string("#!/bin/sh\n") + c.script);
        chmod(script.c_str(), 0755);

        const auto ran = starter.Run(script, {});
        ASSERT_TRUE(ran.has_value());
        EXPECT_EQ(ran->status, c.status);
        EXPECT_EQ(ran->said, c.said);

        std::optional<ProcessStarter::Ending> watched;
        ASSERT_TRUE(starter.StartWatched(script, {},
                                         [&](const ProcessStarter::Ending &e) { watched = e; }));
        // The descriptor becomes readable once an ending waits to be delivered, so poll returns
        // without the callback having run.
        pollfd ended {starter.EndingsDescriptor(), POLLIN, 0};
        ASSERT_EQ(poll(&ended, 1, 10000), 1);
        EXPECT_FALSE(watched) << "told outside the station's own thread";
        starter.DeliverEndings();
        ASSERT_TRUE(watched.has_value());
        EXPECT_EQ(watched->status, c.status);
        EXPECT_EQ(watched->said, c.said);
    }
    // Waited for and watched programs leave no zombie behind.
    for (int i = 0; i < 100 && ChildCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ChildCount(), 0);
}

TEST_F(PosixStart, AProgramThatCannotStartIsNoEnding)
{
    EXPECT_FALSE(starter.Run(folder.path("not-there"), {}).has_value());
    EXPECT_FALSE(starter.StartWatched(folder.path("not-there"), {}, {}));
}
