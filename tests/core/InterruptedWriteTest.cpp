#include "platform/PosixFiles.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Records on real files that stay whole when the writing process is killed at any moment, in the
// middle of a write too: what a kill leaves is taken back at the next start.

namespace {
struct TemporaryFolder
{
    TemporaryFolder()
    {
        std::string pattern = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : "/tmp")
            + "/posixfiles-XXXXXX";
        path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TemporaryFolder()
    {
        if (!path.empty())
            std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
    std::string path;
};

std::string Contents(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void Put(const std::string &path, const std::string &contents)
{
    std::ofstream(path, std::ios::binary) << contents;
}

bool Exists(const std::string &path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0;
}

struct InterruptedWrite : ::testing::Test
{
    TemporaryFolder folder;
    PosixFiles files;
    void SetUp() override { ASSERT_FALSE(folder.path.empty()) << "no temporary folder"; }
};
} // namespace

// What a kill in the middle of a write leaves: the first part of the record in the file and the
// note of where it began. The next reading or opening takes the part back, and only that.
TEST_F(InterruptedWrite, ARecordCutOffInTheMiddleIsTakenBackAtTheNextStart)
{
    const std::string path = folder / "Results.txt";
    const std::string note = folder / ".Results.txt.writing";
    const std::string earlier = " 1\tearlier\r\n";
    const std::string record = " 1\tthe record on its way\r\n";
    // The note as the program writes it: the start and the length, then the record, with what an
    // earlier, longer record left behind it; and as earlier versions wrote it, the start alone.
    const std::string noted = std::to_string(earlier.size()) + " " + std::to_string(record.size())
        + "\n" + record + "left from a longer record\n\n";
    const std::string notedBefore = std::to_string(earlier.size()) + "\n" + record;
    const struct
    {
        const char *name;
        std::string file;
        std::string noteText;
        std::string after;
    } cases[] = {
        {"a first part of the record", earlier + record.substr(0, 9), noted, earlier},
        {"a first part, earlier note", earlier + record.substr(0, 9), notedBefore, earlier},
        {"the record whole", earlier + record, noted, earlier + record},
        {"the record whole, earlier note", earlier + record, notedBefore, earlier + record},
        {"the record and more after it", earlier + record + " 1\tnext\r\n", noted,
         earlier + record + " 1\tnext\r\n"},
        {"nothing of the record", earlier, noted, earlier},
        {"other bytes than the record's", earlier + " 1\tother", noted, earlier + " 1\tother"},
        {"a note cut off itself", earlier, std::to_string(earlier.size()).substr(0, 1), earlier},
        {"a note cut off inside its record", earlier + record.substr(0, 5),
         noted.substr(0, noted.find('\n') + 10), earlier + record.substr(0, 5)},
        {"a note of no number", earlier + " 1\tthe", "x\n" + record, earlier + " 1\tthe"},
        {"a note between records", earlier + " 1\tthe", "idle\n" + noted.substr(5),
         earlier + " 1\tthe"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Put(path, c.file);
        Put(note, c.noteText);
        std::string contents;
        ASSERT_EQ(files.ReadAll(path, contents), 0);
        EXPECT_EQ(contents, c.after);
        EXPECT_EQ(Contents(path), c.after);
        EXPECT_FALSE(Exists(note));
    }

    // A note that a running program holds locked is its record on the way: left alone.
    Put(path, earlier + record.substr(0, 5));
    Put(note, std::to_string(earlier.size()) + "\n" + record);
    {
        const int held = ::open(note.c_str(), O_RDONLY);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        std::string contents;
        EXPECT_EQ(files.ReadAll(path, contents), 0);
        EXPECT_EQ(contents, earlier + record.substr(0, 5));
        EXPECT_TRUE(Exists(note));
        ::close(held);
    }

    // Opening for appending takes it back, before the first record of the run. While the file
    // is open its own note is there, locked, and says between records that none is on its way;
    // closing the file removes it.
    Put(path, earlier + record.substr(0, 5));
    Put(note, noted);
    ASSERT_EQ(files.OpenForAppend(1, path, false), 0);
    ASSERT_EQ(files.Write(1, " 2\tnext\r\n"), 0);
    EXPECT_EQ(Contents(path), earlier + " 2\tnext\r\n");
    EXPECT_EQ(Contents(note).substr(0, 5), "idle\n");
    {
        const int other = ::open(note.c_str(), O_RDONLY);
        ASSERT_GE(other, 0);
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the open file's note is not locked";
        ::close(other);
    }
    files.Close(1);
    EXPECT_FALSE(Exists(note));
    EXPECT_EQ(Contents(path), earlier + " 2\tnext\r\n");
}

// Start-up backs Results.txt up before it opens it: the backup is the file as the run found it,
// a record cut off by a kill included, so the cut bytes survive somewhere; opening takes them back
// afterwards.
TEST_F(InterruptedWrite, TheBackupIsTheFileAsTheRunFoundItBeforeTheCutRecordIsTakenBack)
{
    const std::string path = folder / "Results.txt";
    const std::string note = folder / ".Results.txt.writing";
    const std::string backup = folder / "BackupOfResults_1-2-2026_3-04-05 PM.txt";
    const std::string earlier = " 1\tearlier\r\n";
    const std::string record = " 1\tthe record on its way\r\n";
    const std::string cut = earlier + record.substr(0, 9);
    Put(path, cut);
    Put(note, std::to_string(earlier.size()) + " " + std::to_string(record.size()) + "\n" + record);

    ASSERT_EQ(files.Copy(path, backup), 0);
    EXPECT_EQ(Contents(backup), cut);
    // The copy leaves the file and its note as they were, for the opening to act on.
    EXPECT_EQ(Contents(path), cut);
    EXPECT_TRUE(Exists(note));

    std::string contents;
    ASSERT_EQ(files.ReadAll(path, contents), 0);
    EXPECT_EQ(contents, earlier);
    EXPECT_FALSE(Exists(note));
    EXPECT_EQ(Contents(backup), cut);
}

// A note that is there when the file is opened and cannot be done with yet (a running program's)
// is not taken over: the records are written all the same, and that note stays as it was.
TEST_F(InterruptedWrite, ANoteThatIsThereAlreadyIsLeftToItsOwner)
{
    const std::string path = folder / "Results.txt";
    const std::string note = folder / ".Results.txt.writing";
    Put(path, " 1\tearlier\r\n");
    Put(note, "idle\n");
    const int held = ::open(note.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_EQ(files.OpenForAppend(1, path, false), 0);
    ASSERT_EQ(files.Write(1, " 2\tnext\r\n"), 0);
    EXPECT_EQ(Contents(path), " 1\tearlier\r\n 2\tnext\r\n");
    files.Close(1);
    EXPECT_EQ(Contents(note), "idle\n");
    ::close(held);
}

namespace {
// A record of the killing test: its run, its number in the run, a length and that many bytes,
// so that any part of one is told from a whole one.
std::string KillRecord(int run, int number, std::size_t length)
{
    return " " + std::to_string(run) + "\t" + std::to_string(number) + "\t" + std::to_string(length)
        + "\t" + std::string(length, static_cast<char>('a' + number % 26)) + "\r\n";
}

// Writes records into the file until it is killed; tells the test through the pipe once the
// first record is in, so that the kill falls among the writes.
[[noreturn]] void WriteUntilKilled(const std::string &path, int run, int started)
{
    ::alarm(20); // never outlives a test that went wrong
    PosixFiles files;
    if (files.OpenForAppend(1, path, true) != 0)
        ::_exit(2);
    std::minstd_rand lengths(static_cast<unsigned>(run));
    for (int number = 0;; ++number) {
        // Lengths across several pages, so that records also straddle page boundaries.
        if (files.Write(1, KillRecord(run, number, lengths() % 9000)) != 0)
            ::_exit(3);
        if (number == 0 && ::write(started, "w", 1) != 1)
            ::_exit(4);
    }
}
} // namespace

TEST_F(InterruptedWrite, AWriterKilledAtAnyMomentLeavesOnlyWholeRecords)
{
    const std::string path = folder / "Results.txt";
    std::mt19937 random(12345);
    constexpr int Runs = 100;
    for (int run = 1; run <= Runs; ++run) {
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(started[0]);
            WriteUntilKilled(path, run, started[1]);
        }
        ::close(started[1]);
        char signal = 0;
        const bool writing = ::read(started[0], &signal, 1) == 1;
        ::close(started[0]);
        if (writing)
            ::usleep(static_cast<useconds_t>(random() % 3000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;
    }

    // As the program finds the file at its next start.
    std::string all;
    ASSERT_EQ(PosixFiles().ReadAll(path, all), 0);
    EXPECT_EQ(Contents(path), all);
    EXPECT_FALSE(Exists(folder / ".Results.txt.writing"));
    ASSERT_FALSE(all.empty());
    std::size_t start = 0;
    int records = 0;
    int lastRun = 0;
    int nextNumber = 0;
    while (start < all.size()) {
        const auto end = all.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "the file ends inside a record at byte " << start;
        const std::string line = all.substr(start, end - start);
        int run = 0;
        int number = 0;
        std::size_t length = 0;
        std::istringstream fields(line);
        std::string payload;
        fields >> run >> number >> length >> payload;
        const std::string whole = KillRecord(run, number, length);
        ASSERT_EQ(line + "\r\n", whole) << "record " << records + 1 << " is not whole";
        // Each run's records follow one another with nothing lost between them.
        if (run != lastRun) {
            ASSERT_GT(run, lastRun);
            lastRun = run;
            nextNumber = 0;
        }
        ASSERT_EQ(number, nextNumber) << "run " << run;
        ++nextNumber;
        ++records;
        start = end + 2;
    }
    // Every run got its first record in before its kill.
    EXPECT_GE(records, Runs);
}
