// A disk that fills up in the middle of a run: the record that does not fit is not left in part,
// the run ends with a message that says so, the records before it stay whole, and once there is
// room again the next start numbers the next subject.

#include "KillScript.h"
#include "SystemTestSupport.h"

#include "platform/PosixFiles.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const std::string EarlierRecords = " 7\tError\t1:00:00 PM\t12/19/2004\t 1.5 \tblank\r\n"
                                   " 7\ttesting phase 2\t1:01:00 PM\t12/19/2004\t 2 \t "
                                   "3\tvegr\tfiller\tlem\t 4 \tline\t 87.5 \r\n";

// Takes up all the room left on the disk of a folder, then gives back the bytes asked for.
void FillLeaving(const std::string &ballast, off_t room)
{
    const int fd = ::open(ballast.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    off_t size = 0;
    for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;)
        size += n;
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_EQ(::ftruncate(fd, size > room ? size - room : 0), 0);
    ::close(fd);
}

struct FullDisk : ::testing::Test
{
    // The station's files are the real ones in the folder, watched.
    void startIn(const std::string &folder)
    {
        UseFolder(station, files, folder);
        station.form->OnLoad();
    }

    // Runs the subject until the program ends, which it must do before the run is through.
    void runUntilItEnds()
    {
        ScriptedSubject subject(station, 11);
        ASSERT_TRUE(subject.runToTheEnd());
        EXPECT_NE(station.form->Phase, "terminate") << "the run went through to its end";
        EXPECT_EQ(station.window.exitStatus, 1);
        ASSERT_FALSE(station.messageBox.shown.empty());
    }

    // Results.txt holds the earlier records and every record the run wrote, each whole, and no
    // part of the one that did not fit.
    void expectEveryWrittenRecordAndNoPart(const std::string &results)
    {
        std::string written;
        for (const auto &record : files.records)
            written += record;
        EXPECT_FALSE(files.records.empty()) << "the disk was full before the first record";
        const std::string contents = ReadWholeFile(results);
        EXPECT_TRUE(contents == EarlierRecords + written)
            << FirstDifference(contents, EarlierRecords + written);
        std::vector<std::string> problems;
        WholeRecords(contents, problems);
        for (const auto &p : problems)
            ADD_FAILURE() << p;
    }

    FakeStation station;
    PosixFiles real;
    WatchedFiles files {real};
};
} // namespace

TEST_F(FullDisk, OnASmallDiskTheRunEndsSayingSoAndKeepsEveryRecordBefore)
{
    TempFolder base;
    Tmpfs disk(base.path("disk"), 64 * 1024);
    if (!disk.mounted)
        GTEST_SKIP() << "no tmpfs can be mounted here (" << disk.why
                     << "); the size-limit test and the injected failures cover a full disk";
    WriteWholeFile(disk.path + "/testitems.txt", TestItemList(50));
    WriteWholeFile(disk.path + "/fillers.txt", FillerList(40));
    WriteWholeFile(disk.path + "/Results.txt", EarlierRecords);

    startIn(disk.path);
    ASSERT_FALSE(station.form->HasEnded());
    ASSERT_EQ(station.form->SubjectNumber, 8);
    FillLeaving(disk.path + "/ballast", 2 * 4096);
    runUntilItEnds();
    const std::string &message = station.messageBox.shown.back();
    EXPECT_NE(message.find("could not be written to Results.txt"), std::string::npos) << message;
    EXPECT_NE(message.find("error number 61"), std::string::npos) << message;
    EXPECT_NE(message.find("the disk is full"), std::string::npos) << message;
    expectEveryWrittenRecordAndNoPart(disk.path + "/Results.txt");

    // With room again, the next start is the next subject and goes on behind the records.
    ASSERT_EQ(::unlink((disk.path + "/ballast").c_str()), 0);
    FakeStation next;
    PosixFiles nextReal;
    WatchedFiles nextFiles(nextReal);
    UseFolder(next, nextFiles, disk.path);
    next.form->OnLoad();
    EXPECT_FALSE(next.form->HasEnded());
    EXPECT_EQ(next.form->SubjectNumber, 9);
}

TEST_F(FullDisk, AFileAtItsSizeLimitIsCutBackToItsLastWholeRecord)
{
    // The limit on the size of files this process writes stops a record part way, like a disk
    // that fills in the middle of one; it needs no mount, so it runs everywhere.
    TempFolder folder;
    WriteWholeFile(folder.path("testitems.txt"), TestItemList(50));
    WriteWholeFile(folder.path("fillers.txt"), FillerList(40));
    WriteWholeFile(folder.path("Results.txt"), EarlierRecords);
    startIn(folder.folder);
    ASSERT_FALSE(station.form->HasEnded());

    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    limited.rlim_cur = EarlierRecords.size() + 5000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    runUntilItEnds();
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldSignal);

    const std::string &message = station.messageBox.shown.back();
    EXPECT_NE(message.find("could not be written to Results.txt"), std::string::npos) << message;
    EXPECT_NE(message.find("error number 61"), std::string::npos) << message;
    expectEveryWrittenRecordAndNoPart(folder.path("Results.txt"));
    EXPECT_LE(ReadWholeFile(folder.path("Results.txt")).size(), limited.rlim_cur);
}

TEST_F(FullDisk, ABackupThatDoesNotFitLeavesNoPartOfItselfAndTheRunGoesOn)
{
    // Earlier runs fill most of a small disk; a copy of their records does not fit beside them.
    TempFolder base;
    Tmpfs disk(base.path("disk"), 64 * 1024);
    if (!disk.mounted)
        GTEST_SKIP() << "no tmpfs can be mounted here (" << disk.why << ")";
    WriteWholeFile(disk.path + "/testitems.txt", TestItemList(50));
    WriteWholeFile(disk.path + "/fillers.txt", FillerList(40));
    std::string earlier;
    while (earlier.size() < 24 * 1024)
        earlier += EarlierRecords;
    WriteWholeFile(disk.path + "/Results.txt", earlier);
    FillLeaving(disk.path + "/ballast", 12 * 1024);

    startIn(disk.path);
    ASSERT_FALSE(station.form->HasEnded()) << station.messageBox.shown.back();
    EXPECT_TRUE(station.messageBox.shown.empty()) << "a failed backup is passed over in silence";
    EXPECT_FALSE(std::filesystem::exists(disk.path + "/BackupOfResults_12-20-2004_2-05-07 PM.txt"))
        << "a part of a backup is left, looking like a whole one";
    // The room the backup did not take is there for the run's records.
    ScriptedSubject subject(station, 12);
    ASSERT_TRUE(subject.runToTheEnd());
    EXPECT_GT(files.records.size(), 50u);
    EXPECT_EQ(ReadWholeFile(disk.path + "/Results.txt").compare(0, earlier.size(), earlier), 0);
}
