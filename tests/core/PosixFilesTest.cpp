/*
 * Runs PosixFiles against real files in a temporary folder made and removed for each test.
 * OpenForAppend ties a file number to a path, Write and Close then work by that number, and the
 * calls that can fail return 0 or a FileError. The fixture's put and contentsOf use plain streams
 * instead, so the disk is set up and checked independently of the class under test. The later
 * tests disturb a file while it is open and check that a record is either appended whole or
 * refused.
 */
#include "platform/PosixFiles.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

// The program folder's files on this system, on real files in a folder of their own.

namespace {
struct PosixFilesTest : ::testing::Test
{
    std::string folder;
    PosixFiles files;

    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so it needs a string it may change.
        std::string pattern = "/tmp/veltran-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Set only after the folder exists; until then it stays empty.
        folder = pattern;
    }
    void TearDown() override
    {
        // Closing can itself remove files that PosixFiles keeps beside an open one, so it comes
        // before the folder goes.
        files.CloseAll();
        std::error_code error;
        // The form with an error code does not throw, so a failed clean-up cannot raise an
        // exception out of TearDown.
        std::filesystem::remove_all(folder, error);
    }
    std::string path(const std::string &name) const { return folder + "/" + name; }
    // Empties and refills an existing file rather than putting a new one in its place, which the
    // test of rewriting in place depends on. The stream closes at the end of the statement, so the
    // bytes are in the file on return.
    void put(const std::string &name, const std::string &contents) const
    {
        std::ofstream(path(name), std::ios::binary) << contents;
    }
    // A missing file reads as an empty string, so tests that care about the difference ask for
    // existence separately.
    std::string contentsOf(const std::string &name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// First is 46 bytes long and Second 100; the size limit in the test of a partly written record is
// reckoned from the length of First.
const std::string First = " 12\tError\t2:05:07 PM\t12/20/2004\t 1.25 \tblank\r\n";
const std::string Second = " 12\ttesting phase 1\t2:05:09 PM\t12/20/2004\t 3.25 \t 7\ttoing\t"
                           "violating stimulus\tlvog\t2.5\tnumber\t 150 \r\n";
} // namespace

TEST_F(PosixFilesTest, ReadsEveryByteOfAFile)
{
    std::string bytes = "caf\xe9\r\nline\rend\n";
    // The length is given because the text starts with a zero byte, where a plain C string would
    // end.
    bytes += std::string("\0\x1a\xff", 3);
    // Larger than one read, so that the reading goes on to the end.
    for (int i = 0; i < 20000; ++i)
        bytes += "toip\ttoing\tlvog\t2.5\r\n";
    put("testitems.txt", bytes);
    // ReadAll must replace what the string held, not add to it. The empty file below checks the
    // same with the large contents still in the string.
    std::string read = "left over";
    EXPECT_EQ(files.ReadAll(path("testitems.txt"), read), 0);
    EXPECT_EQ(read, bytes);
    put("empty.txt", "");
    EXPECT_EQ(files.ReadAll(path("empty.txt"), read), 0);
    EXPECT_EQ(read, "");
}

TEST_F(PosixFilesTest, AppendsRecordsToANewFileAndToAnOldOne)
{
    const int n = files.FreeFileNumber();
    EXPECT_EQ(n, 1);
    ASSERT_EQ(files.OpenForAppend(n, path("Results.txt"), true), 0);
    EXPECT_EQ(contentsOf("Results.txt"), "");
    // Number 1 is taken while its file is open, so 2 is next; after Close the lowest free number
    // is 1 again.
    EXPECT_EQ(files.FreeFileNumber(), 2);
    ASSERT_EQ(files.Write(n, First), 0);
    // On the disk before the program closes the file.
    EXPECT_EQ(contentsOf("Results.txt"), First);
    ASSERT_EQ(files.Write(n, Second), 0);
    files.Close(n);
    EXPECT_EQ(files.FreeFileNumber(), 1);
    EXPECT_EQ(contentsOf("Results.txt"), First + Second);

    // A later run appends behind the earlier one, and the file is not created anew.
    ASSERT_EQ(files.OpenForAppend(n, path("Results.txt"), false), 0);
    ASSERT_EQ(files.Write(n, Second), 0);
    files.CloseAll();
    EXPECT_EQ(contentsOf("Results.txt"), First + Second + Second);
    EXPECT_EQ(files.Write(n, First), FileError::PathFileAccess) << "a closed file takes nothing";
    EXPECT_EQ(contentsOf("Results.txt"), First + Second + Second);
}

TEST_F(PosixFilesTest, CopiesAFileOverAnyOldCopy)
{
    put("Results.txt", First + Second);
    // Longer than the 146 bytes copied over it, so a copy that did not shorten the old file would
    // leave x's at the end.
    put("Backup.txt", std::string(10000, 'x'));
    EXPECT_EQ(files.Copy(path("Results.txt"), path("Backup.txt")), 0);
    EXPECT_EQ(contentsOf("Backup.txt"), First + Second);
    EXPECT_EQ(files.Copy(path("Results.txt"), path("New copy.txt")), 0);
    EXPECT_EQ(contentsOf("New copy.txt"), First + Second);
    EXPECT_EQ(contentsOf("Results.txt"), First + Second);
}

TEST_F(PosixFilesTest, TellsFailuresByTheirNumbers)
{
    put("file.txt", "x");
    std::filesystem::create_directory(path("folder"));
    std::string read;
    // The system reports a missing file and a missing folder on the way to it with the same
    // ENOENT, so both come out as FileNotFound. PathNotFound is left for a path that leads through
    // something that is not a folder.
    const struct
    {
        const char *name;
        int error;
        // A plain function pointer, so the lambdas can capture nothing and get the files and the
        // fixture as arguments.
        int (*call)(PosixFiles &, const PosixFilesTest &);
    } cases[] = {
        {"reading a missing file", FileError::FileNotFound,
         [](PosixFiles &f, const PosixFilesTest &t) {
             std::string s;
             return f.ReadAll(t.path("missing.txt"), s);
         }},
        {"reading in a missing folder", FileError::FileNotFound,
         [](PosixFiles &f, const PosixFilesTest &t) {
             std::string s;
             return f.ReadAll(t.path("nowhere/testitems.txt"), s);
         }},
        {"reading a folder", FileError::PathFileAccess,
         [](PosixFiles &f, const PosixFilesTest &t) {
             std::string s;
             return f.ReadAll(t.path("folder"), s);
         }},
        {"reading through a file as if it were a folder", FileError::PathNotFound,
         [](PosixFiles &f, const PosixFilesTest &t) {
             std::string s;
             return f.ReadAll(t.path("file.txt/testitems.txt"), s);
         }},
        {"copying a missing file", FileError::FileNotFound,
         [](PosixFiles &f, const PosixFilesTest &t) {
             return f.Copy(t.path("missing.txt"), t.path("copy.txt"));
         }},
        {"copying into a missing folder", FileError::FileNotFound,
         [](PosixFiles &f, const PosixFilesTest &t) {
             return f.Copy(t.path("file.txt"), t.path("nowhere/copy.txt"));
         }},
        {"appending to a missing file", FileError::FileNotFound,
         [](PosixFiles &f, const PosixFilesTest &t) {
             return f.OpenForAppend(1, t.path("missing.txt"), false);
         }},
        {"creating in a missing folder", FileError::FileNotFound,
         [](PosixFiles &f, const PosixFilesTest &t) {
             return f.OpenForAppend(1, t.path("nowhere/Results.txt"), true);
         }},
        {"appending to a folder", FileError::PathFileAccess,
         [](PosixFiles &f, const PosixFilesTest &t) {
             return f.OpenForAppend(1, t.path("folder"), true);
         }},
        {"writing to a number never opened", FileError::PathFileAccess,
         [](PosixFiles &f, const PosixFilesTest &) { return f.Write(7, "x\r\n"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(files, *this), c.error);
    }
    // Neither a failed copy nor a refused opening may leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(path("copy.txt")));
    EXPECT_FALSE(std::filesystem::exists(path("missing.txt")));

    // Checks the translation directly, since errors such as EIO or EROFS are hard to bring about
    // with real files. A used-up quota and the file size limit both count as a full disk.
    const struct
    {
        int errnoValue, error;
    } mapped[] = {{0, 0},
                  {ENOENT, FileError::FileNotFound},
                  {EACCES, FileError::PermissionDenied},
                  {EPERM, FileError::PermissionDenied},
                  {ENOSPC, FileError::DiskFull},
                  {EDQUOT, FileError::DiskFull},
                  {EFBIG, FileError::DiskFull},
                  {ENOTDIR, FileError::PathNotFound},
                  {EISDIR, FileError::PathFileAccess},
                  {EROFS, FileError::PathFileAccess},
                  {EIO, FileError::DeviceIO}};
    for (const auto &m : mapped) {
        SCOPED_TRACE(m.errnoValue);
        EXPECT_EQ(PosixFiles::ErrorNumber(m.errnoValue), m.error);
    }
}

TEST_F(PosixFilesTest, AFullDiskTakesNoRecord)
{
    // On Linux, writing to /dev/full fails with ENOSPC. Number 3 is used while 1 and 2 are free:
    // numbers need not be taken in order.
    ASSERT_EQ(files.OpenForAppend(3, "/dev/full", false), 0);
    EXPECT_EQ(files.Write(3, First), FileError::DiskFull);
    // The failed write leaves the number open, and the next attempt gets the same answer rather
    // than PathFileAccess.
    EXPECT_EQ(files.Write(3, Second), FileError::DiskFull);
}

// A record that reaches the file's size limit only in part is taken back whole: the file ends
// with the last whole record.
TEST_F(PosixFilesTest, ARecordWrittenInPartIsTakenBack)
{
    ASSERT_EQ(files.OpenForAppend(1, path("Results.txt"), true), 0);
    ASSERT_EQ(files.Write(1, First), 0);

    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Room for 46 + 20 = 66 bytes, so only 20 of Second's 100 would fit. Only the soft limit is
    // lowered, because a process without privileges could not raise the hard one again.
    small.rlim_cur = First.size() + 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The results are kept and checked only after the limit is lifted: it holds for the whole
    // process, including any file the test's own output goes to.
    const int error = files.Write(1, Second);
    const int secondError = files.Write(1, Second);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Restored after the limit, so that no write can meet the small limit with the default action
    // back in force.
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(error, FileError::DiskFull);
    EXPECT_EQ(secondError, FileError::DiskFull);
    EXPECT_EQ(contentsOf("Results.txt"), First);
    // Room again: the next record follows the last whole one.
    ASSERT_EQ(files.Write(1, Second), 0);
    EXPECT_EQ(contentsOf("Results.txt"), First + Second);
}

// A Results.txt removed or put aside under the running program: a record written on would go
// where no one finds it, so it is refused, and what lies at the name stays whole.
TEST_F(PosixFilesTest, AFileRemovedOrReplacedUnderTheProgramTakesNoMoreRecords)
{
    const struct
    {
        const char *name;
        void (*change)(const PosixFilesTest &);
        // What must lie at the name afterwards; null when nothing may be there, so a refused write
        // must not create the file again either.
        const char *left;
    } cases[] = {
        {"removed", [](const PosixFilesTest &t) { std::filesystem::remove(t.path("Results.txt")); },
         nullptr},
        {"replaced by another file",
         [](const PosixFilesTest &t) {
             t.put("other.txt", " 5\tx\r\n");
             // The rename puts a different file at the name, while the open number still belongs
             // to the old one.
             std::filesystem::rename(t.path("other.txt"), t.path("Results.txt"));
         },
         " 5\tx\r\n"},
        {"moved away",
         [](const PosixFilesTest &t) {
             std::filesystem::rename(t.path("Results.txt"), t.path("Results old.txt"));
         },
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left at the name; with nothing there it does nothing.
        std::filesystem::remove(path("Results.txt"));
        ASSERT_EQ(files.OpenForAppend(1, path("Results.txt"), true), 0);
        ASSERT_EQ(files.Write(1, First), 0);
        c.change(*this);
        // Fixes only that the record is refused, not with which number.
        EXPECT_NE(files.Write(1, Second), 0);
        if (c.left)
            EXPECT_EQ(contentsOf("Results.txt"), c.left);
        else
            EXPECT_FALSE(std::filesystem::exists(path("Results.txt")));
        files.Close(1);
    }
    // The file moved away is still the one that was open, and the refused record must not have
    // gone into it.
    EXPECT_EQ(contentsOf("Results old.txt"), First);
}

TEST_F(PosixFilesTest, AFileRewrittenInPlaceGetsTheRecordAtItsNewEnd)
{
    ASSERT_EQ(files.OpenForAppend(1, path("Results.txt"), true), 0);
    ASSERT_EQ(files.Write(1, First), 0);
    // An editor that saves into the same file, shorter than before.
    put("Results.txt", " 3\tx\r\n");
    // The file shrank from 46 bytes to 6. Writing at the old end would leave a gap of 40 zero
    // bytes, so the end has to be found afresh. The name still leads to the same file, which is
    // why this record is accepted.
    ASSERT_EQ(files.Write(1, Second), 0);
    EXPECT_EQ(contentsOf("Results.txt"), " 3\tx\r\n" + Second);
}
