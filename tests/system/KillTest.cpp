// The experiment killed with SIGKILL at random moments of a run in a real program folder, as a
// power cut or a forced end would stop it: after every kill Results.txt holds only whole records,
// every response the run had accepted is in it, and the next start numbers the next subject.

#include "KillScript.h"
#include "SystemTestSupport.h"

#include "platform/PosixFiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <set>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {
using Clock = std::chrono::steady_clock;

// What one run of the runner said and how it ended.
struct RunReport
{
    bool exited = false; // ended by itself rather than by the kill
    int status = 0; // its exit status, or the signal that ended it
    double seconds = 0;
    int subject = 0; // 0 when start-up was not reported done
    std::vector<std::string> records;
    bool reportedEnd = false;
    int endStatus = -1; // the status of an "E" report
    bool paused = false; // the subject stopped answering, as asked
    std::string otherReports;
};

std::string FromHex(const std::string &hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

void TakeReports(const std::string &out, RunReport &run)
{
    std::size_t start = 0;
    // A line without its "\n" was cut by the kill: it was never reported.
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = out.substr(start, end - start);
        if (line.rfind("R ", 0) == 0)
            run.records.push_back(FromHex(line.substr(2)));
        else if (line.rfind("S ", 0) == 0)
            run.subject = std::stoi(line.substr(2));
        else if (line == "E 0")
            run.reportedEnd = true, run.endStatus = 0;
        else if (line.rfind("E ", 0) == 0)
            run.endStatus = std::stoi(line.substr(2));
        else if (line == "W")
            run.paused = true;
        else
            run.otherReports += line + "\n";
    }
}

// Starts the runner in the folder and kills it after the given seconds (never, when negative),
// with SIGKILL or the signal given; with atPause, as soon as the subject has stopped answering
// (KILL_RUNNER_WAIT_AFTER).
RunReport StartAndKill(const std::string &folder, std::uint64_t seed, double killAfter,
                       int signal = SIGKILL, bool atPause = false)
{
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    const std::string seedText = std::to_string(seed);
    char *arguments[] = {const_cast<char *>(KILL_RUNNER), const_cast<char *>(folder.c_str()),
                         const_cast<char *>(seedText.c_str()), nullptr};
    pid_t child = 0;
    const Clock::time_point started = Clock::now();
    const int spawnError = posix_spawn(&child, KILL_RUNNER, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawnError != 0) {
        ::close(pipeEnds[0]);
        throw std::runtime_error("cannot start " + std::string(KILL_RUNNER));
    }

    const auto deadline = started
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(killAfter));
    // A run that has not ended after this long hangs.
    const auto giveUp = started + std::chrono::seconds(120);
    std::string out;
    bool killed = false;
    bool hung = false;
    for (;;) {
        const Clock::time_point now = Clock::now();
        const bool pausedNow
            = atPause && (out.rfind("W\n", 0) == 0 || out.find("\nW\n") != std::string::npos);
        if (!killed && ((killAfter >= 0 && now >= deadline) || pausedNow)) {
            ::kill(child, signal);
            killed = true;
        }
        if (now >= giveUp && !hung) {
            ::kill(child, SIGKILL);
            hung = killed = true;
        }
        const auto until = killed ? giveUp : (killAfter >= 0 ? std::min(deadline, giveUp) : giveUp);
        const auto wait = std::max(Clock::duration::zero(), until - now);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        timespec timeout {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pollfd readable {pipeEnds[0], POLLIN, 0};
        const int ready = ::ppoll(&readable, 1, &timeout, nullptr);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[65536];
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n > 0)
            out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }

    RunReport run;
    run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    run.exited = WIFEXITED(status);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status)
        : WIFSIGNALED(status)      ? WTERMSIG(status)
                                   : -1;
    TakeReports(out, run);
    return run;
}

// The number the next start gives its subject: one more than the last record's.
int NextSubject(const std::vector<std::string> &records)
{
    if (records.empty())
        return 1;
    return std::stoi(records.back().substr(0, records.back().find('\t'))) + 1;
}

struct KillAtAnyMoment : ::testing::Test
{
    TempFolder folder;
    std::string results = folder.path("Results.txt");
    // The sizes of Results.txt at each start so far.
    std::set<std::size_t> startSizes;

    void SetUp() override
    {
        // Lists as long as the tables hold, for the longest run there is.
        WriteWholeFile(folder.path("testitems.txt"), TestItemList(50));
        WriteWholeFile(folder.path("fillers.txt"), FillerList(40));
    }

    // Everything that must hold after a run that began with Results.txt as before and gave its
    // subject the number expected.
    void checkAfter(const RunReport &run, const std::string &before, int expected)
    {
        if (run.exited) {
            EXPECT_EQ(run.status, 0) << run.otherReports;
            EXPECT_TRUE(run.reportedEnd) << run.otherReports;
        } else {
            EXPECT_EQ(run.status, SIGKILL) << "ended by another signal";
        }
        const std::string contents = AsTheNextStartReadsIt();
        ASSERT_EQ(contents.compare(0, before.size(), before), 0)
            << "the records of earlier runs changed";

        std::vector<std::string> problems;
        WholeRecords(contents, problems);
        for (const auto &p : problems)
            ADD_FAILURE() << p;
        const auto added = WholeRecords(contents.substr(before.size()), problems);

        if (run.subject != 0) {
            EXPECT_EQ(run.subject, expected) << "the subject's number at start-up";
        }
        ASSERT_LE(run.records.size(), added.size()) << "a record reported written is missing";
        for (std::size_t i = 0; i < run.records.size(); ++i)
            EXPECT_EQ(added[i] + "\r\n", run.records[i]) << "record " << i + 1 << " of the run";
        // The one record that may be there unreported was being written when the kill came.
        EXPECT_LE(added.size(), run.records.size() + 1);
        for (const auto &record : added)
            EXPECT_EQ(record.substr(0, record.find('\t')), " " + std::to_string(expected))
                << record;

        // The backup (every run's has the same name here, the clock's texts being fixed) is a whole
        // copy of Results.txt as one of the starts found it, never a part of one.
        startSizes.insert(before.size());
        const std::string backupPath = folder.path("BackupOfResults_12-20-2004_2-05-07 PM.txt");
        if (std::filesystem::exists(backupPath)) {
            const std::string backup = ReadWholeFile(backupPath);
            EXPECT_EQ(before.compare(0, backup.size(), backup), 0)
                << "the backup is not of Results.txt";
            EXPECT_TRUE(startSizes.count(backup.size()))
                << "a backup of " << backup.size()
                << " bytes, which Results.txt never had at a start";
        }
    }

    // Results.txt read by the program's own files, as the next start reads it.
    std::string AsTheNextStartReadsIt()
    {
        PosixFiles files;
        std::string contents;
        EXPECT_EQ(files.ReadAll(results, contents), FileError::None);
        return contents;
    }

    int nextSubject()
    {
        std::vector<std::string> problems;
        return NextSubject(WholeRecords(AsTheNextStartReadsIt(), problems));
    }
};
} // namespace

TEST_F(KillAtAnyMoment, FiftyKillsLoseNoAcceptedResponseAndLeaveOnlyWholeRecords)
{
    std::uint64_t seed = std::random_device()();
    if (const char *given = std::getenv("VELTRAN_KILL_SEED"))
        seed = std::strtoull(given, nullptr, 10);
    SCOPED_TRACE("VELTRAN_KILL_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);

    // One run to its end first: it creates Results.txt, and tells how long a run takes.
    const RunReport whole = StartAndKill(folder.folder, random(), -1);
    checkAfter(whole, "", 1);
    ASSERT_TRUE(whole.exited && whole.reportedEnd);
    ASSERT_GT(whole.records.size(), 300u);
    double runSeconds = whole.seconds;

    // Fifty kills that each met a running program. A fifth of them fall in the first tenth of a
    // run, where start-up backs up and opens Results.txt; the others anywhere in it. A run that
    // ended before its kill came (the machine was quicker than the estimate) is checked all the
    // same and makes the estimate shorter.
    int kills = 0;
    for (int attempt = 1; kills < 50 && attempt <= 150 && !HasFailure(); ++attempt) {
        const std::string before = AsTheNextStartReadsIt();
        const int expected = nextSubject();
        const double upTo = kills < 10 ? runSeconds / 10 : runSeconds;
        const double after = std::uniform_real_distribution<double>(0, upTo)(random);
        SCOPED_TRACE("attempt " + std::to_string(attempt) + ", kill after " + std::to_string(after)
                     + " s");
        const RunReport run = StartAndKill(folder.folder, random(), after);
        checkAfter(run, before, expected);
        if (run.exited)
            runSeconds = std::min(runSeconds, run.seconds);
        else
            ++kills;
    }
    EXPECT_EQ(kills, 50);

    // And a whole run after all of them.
    const std::string before = AsTheNextStartReadsIt();
    const int expected = nextSubject();
    const RunReport last = StartAndKill(folder.folder, random(), -1);
    checkAfter(last, before, expected);
    EXPECT_TRUE(last.exited && last.reportedEnd);
    EXPECT_EQ(last.subject, expected);
    RecordProperty("run_seconds", std::to_string(runSeconds));
    RecordProperty("kills", kills);
}

TEST_F(KillAtAnyMoment, KillsWhileALargeResultsFileIsBackedUpLeaveNoPartOfABackup)
{
    // Years of a busy lab: eight megabytes of earlier records, which start-up copies before it
    // opens the file. A kill in the middle of that copy must not leave a part of it behind under
    // the backup's name.
    std::string earlier;
    const std::string record = " 9\tError\t1:00:00 PM\t12/19/2004\t 1.5 \tblank\r\n";
    while (earlier.size() < 8u << 20)
        earlier += record;
    WriteWholeFile(results, earlier);
    std::mt19937_64 random(7);
    const RunReport whole = StartAndKill(folder.folder, random(), -1);
    checkAfter(whole, earlier, 10);
    ASSERT_TRUE(whole.exited && whole.reportedEnd);
    for (int kill = 1; kill <= 10 && !HasFailure(); ++kill) {
        const std::string before = AsTheNextStartReadsIt();
        const int expected = nextSubject();
        const double after = std::uniform_real_distribution<double>(0, whole.seconds / 2)(random);
        SCOPED_TRACE("kill " + std::to_string(kill) + " after " + std::to_string(after) + " s");
        checkAfter(StartAndKill(folder.folder, random(), after), before, expected);
    }
}

// SIGTERM, SIGINT and SIGHUP in the middle of a run end it as Exit does: every record written stays
// whole in Results.txt, with nothing to take back at the next start, the note beside it is gone,
// and the status is not 0 but 128 + the signal's number.
TEST_F(KillAtAnyMoment, StopSignalsEndARunAsExitDoes)
{
    const std::string note = folder.path(".Results.txt.writing");
    auto checkStopped = [&](const RunReport &run, const std::string &before, int signal) {
        const std::string contents = ReadWholeFile(results);
        std::string written = before;
        for (const std::string &record : run.records)
            written += record;
        EXPECT_EQ(contents, written) << "Results.txt holds just the records written, each whole";
        EXPECT_FALSE(std::filesystem::exists(note)) << "the note beside Results.txt is left";
        if (run.exited && run.status != 0) {
            EXPECT_EQ(run.status, 128 + signal) << run.otherReports;
            EXPECT_EQ(run.endStatus, 128 + signal);
        }
    };

    const std::pair<const char *, int> signals[]
        = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto &[name, signal] : signals) {
        SCOPED_TRACE(name);
        const std::string before = ReadWholeFile(results);
        ::setenv("KILL_RUNNER_WAIT_AFTER", "40", 1);
        const RunReport run = StartAndKill(folder.folder, 11, -1, signal, true);
        ::unsetenv("KILL_RUNNER_WAIT_AFTER");
        ASSERT_TRUE(run.paused) << run.otherReports;
        EXPECT_TRUE(run.exited) << "ended by the signal itself";
        EXPECT_EQ(run.status, 128 + signal);
        EXPECT_EQ(run.records.size(), 40u);
        checkStopped(run, before, signal);
    }

    // And at random moments of a run, while records are being written: a signal that comes
    // before the program has taken the signals over ends it at once, before anything is written;
    // one that comes after the run has ended and given the signals back (while the process exits,
    // which under a sanitizer's leak check takes a while) ends a run whose records are all written.
    const RunReport whole = StartAndKill(folder.folder, 5, -1);
    ASSERT_TRUE(whole.exited && whole.reportedEnd);
    std::mt19937_64 random(std::random_device {}());
    for (int attempt = 1; attempt <= 10 && !HasFailure(); ++attempt) {
        const auto &[name, signal] = signals[static_cast<std::size_t>(attempt) % 3];
        const double after = std::uniform_real_distribution<double>(0, whole.seconds)(random);
        SCOPED_TRACE(std::string(name) + " after " + std::to_string(after) + " s");
        const std::string before = ReadWholeFile(results);
        const RunReport run = StartAndKill(folder.folder, random(), after, signal);
        if (!run.exited) {
            EXPECT_EQ(run.status, signal);
            EXPECT_TRUE(run.records.empty() || run.endStatus >= 0)
                << "a run ended by the signal itself wrote records before it had ended";
        }
        checkStopped(run, before, signal);
    }
}
