// Failures of the program folder's files at every point where the experiment touches them: a
// record that cannot be written at any record of a whole run, and every kind of failure at every
// step of opening Results.txt. Whatever fails, the records before it are all in the file and
// whole, nothing is written after it, and the subject is told what went wrong.

#include "../system/KillScript.h"
#include "FakeStation.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {
const std::string ResultsPath = "/lab/Results.txt";
const std::string HeldOpen
    = "It looks like the file Results.txt, which the program edits, is already open in some "
      "other program.  Please close this file, then click OK to continue.";
const std::string Earlier = " 12\tError\t2:05:07 PM\t12/20/2004\t 1 \tblank\r\n";

// Lists of four test items and four fillers: twelve trials a phase.
void PutLists(FakeStation &s)
{
    s.Put("testitems.txt", TestItemList(4));
    s.Put("fillers.txt", FillerList(4));
}

// The records of one whole run with nothing failing, as the same subject gives them.
std::vector<std::string> RecordsOfAWholeRun()
{
    FakeStation s;
    PutLists(s);
    s.form->OnLoad();
    ScriptedSubject subject(s, 21);
    EXPECT_TRUE(subject.runToTheEnd());
    std::vector<std::string> problems;
    auto records = WholeRecords(s.file("Results.txt"), problems);
    EXPECT_TRUE(problems.empty());
    return records;
}

std::string Joined(const std::vector<std::string> &records, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += records[i] + "\r\n";
    return text;
}

struct WriteFailure
{
    int error;
    const char *said; // what the message says of it
};

void PrintTo(const WriteFailure &f, std::ostream *os)
{
    *os << "error " << f.error;
}

class RecordThatCannotBeWritten : public ::testing::TestWithParam<WriteFailure>
{
};
} // namespace

TEST_P(RecordThatCannotBeWritten, AtEveryRecordOfARunEndsTheRunAndKeepsEveryRecordBefore)
{
    const auto whole = RecordsOfAWholeRun();
    ASSERT_GT(whole.size(), 40u);
    for (std::size_t k = 0; k < whole.size(); ++k) {
        SCOPED_TRACE("the write of record " + std::to_string(k + 1) + " fails");
        FakeStation s;
        PutLists(s);
        s.form->OnLoad();
        ASSERT_FALSE(s.form->HasEnded());
        // The k records before it go through; then the disk refuses.
        auto &queue = s.files.errors[ResultsPath];
        queue.assign(k, 0);
        queue.push_back(GetParam().error);
        ScriptedSubject subject(s, 21);
        ASSERT_TRUE(subject.runToTheEnd());

        EXPECT_EQ(s.window.exitStatus, 1);
        ASSERT_FALSE(s.messageBox.shown.empty());
        const std::string &message = s.messageBox.shown.back();
        EXPECT_NE(message.find("could not be written to Results.txt"), std::string::npos)
            << message;
        EXPECT_NE(message.find(GetParam().said), std::string::npos) << message;
        EXPECT_EQ(s.file("Results.txt"), Joined(whole, k));
        EXPECT_EQ(s.files.writes, static_cast<int>(k)) << "a write after the failure";
        EXPECT_TRUE(s.files.open.empty()) << "Results.txt was left open";
        // Nothing the subject does afterwards reaches the file.
        s.form->OnNextClick();
        s.form->OnNumberBoxKey(13);
        EXPECT_EQ(s.files.writes, static_cast<int>(k));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RecordThatCannotBeWritten,
    ::testing::Values(WriteFailure {FileError::DiskFull, "the disk is full"},
                      WriteFailure {FileError::DeviceIO, "error number 57"},
                      WriteFailure {FileError::PermissionDenied, "error number 70"}),
    [](const auto &info) { return "error" + std::to_string(info.param.error); });

namespace {
// A failure queued for the calls on Results.txt at start-up, which come in this order: the
// backup's copy, the reading, the opening for appending, and the line end written after an
// unended last line.
struct OpeningFailure
{
    const char *name;
    bool exists; // Results.txt is there before the start
    std::string contents; // what it holds when it is
    std::vector<int> queued; // error numbers for the calls in turn, 0 for none
    // What happens: the messages shown, in order, and whether the run goes on.
    std::vector<std::string> messages;
    bool goesOn;
    int subject; // when it goes on
};

std::string Failed(int error)
{
    return "Program failed.  Location is 86502, error number is  " + std::to_string(error) + ".";
}

const OpeningFailure OpeningFailures[] = {
    {"held_while_read", true, Earlier, {0, 70, 70, 70}, {HeldOpen, HeldOpen, HeldOpen}, true, 13},
    {"held_while_opened_for_appending",
     true,
     Earlier,
     {0, 0, 70, 70},
     {HeldOpen, HeldOpen},
     true,
     13},
    {"held_while_its_open_line_is_ended", true, " 12\tError", {0, 0, 0, 70}, {HeldOpen}, true, 13},
    {"backup_refused", true, Earlier, {61}, {}, true, 13},
    {"device_error_while_read", true, Earlier, {0, 57}, {Failed(57)}, false, 0},
    {"path_error_while_read", true, Earlier, {0, 75}, {Failed(75)}, false, 0},
    {"disk_full_while_opened", true, Earlier, {0, 0, 61}, {Failed(61)}, false, 0},
    {"folder_gone_while_opened", true, Earlier, {0, 0, 76}, {Failed(76)}, false, 0},
    {"disk_full_while_its_open_line_is_ended",
     true,
     " 12\tError",
     {0, 0, 0, 61},
     {Failed(61)},
     false,
     0},
    {"held_then_device_error", true, Earlier, {0, 70, 57}, {HeldOpen, Failed(57)}, false, 0},
};

void PrintTo(const OpeningFailure &f, std::ostream *os)
{
    *os << f.name;
}

class OpeningResults : public ::testing::TestWithParam<OpeningFailure>
{
};
} // namespace

TEST_P(OpeningResults, EachFailureHasItsMessageAndNoRecordIsLost)
{
    const OpeningFailure &c = GetParam();
    FakeStation s;
    PutLists(s);
    if (c.exists)
        s.Put("Results.txt", c.contents);
    s.files.errors[ResultsPath].assign(c.queued.begin(), c.queued.end());
    s.form->OnLoad();
    EXPECT_EQ(s.messageBox.shown, c.messages);
    EXPECT_EQ(!s.form->HasEnded(), c.goesOn);
    if (!c.goesOn) {
        EXPECT_EQ(s.window.exitStatus, 1);
        EXPECT_EQ(s.file("Results.txt"), c.contents) << "Results.txt changed";
        EXPECT_TRUE(s.files.open.empty());
        return;
    }
    EXPECT_EQ(s.form->SubjectNumber, c.subject);
    ScriptedSubject subject(s, 2);
    ASSERT_TRUE(subject.runToTheEnd());
    EXPECT_EQ(s.window.exitStatus, 0);
    // The earlier records stay as they were, and the run's follow each on a line of its own.
    const std::string results = s.file("Results.txt");
    ASSERT_EQ(results.compare(0, c.contents.size(), c.contents), 0);
    std::string added = results.substr(c.contents.size());
    if (c.contents.back() != '\n') {
        EXPECT_EQ(added.substr(0, 2), "\r\n") << "the unended last line was not ended";
        added.erase(0, 2);
    }
    std::vector<std::string> problems;
    const auto records = WholeRecords(added, problems);
    for (const auto &p : problems)
        ADD_FAILURE() << p;
    EXPECT_GT(records.size(), 40u);
}

INSTANTIATE_TEST_SUITE_P(Faults, OpeningResults, ::testing::ValuesIn(OpeningFailures),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Faults, ANewResultsFileThatCannotBeCreatedEndsTheProgramWithoutAsking)
{
    // Nothing can hold a file that is not there: the creation is not tried again, whatever the
    // error number, and the message names the folder.
    for (const int error :
         {FileError::PermissionDenied, FileError::PathFileAccess, FileError::DiskFull}) {
        SCOPED_TRACE("error " + std::to_string(error));
        FakeStation s;
        PutLists(s);
        // The backup finds no file; the reading finds none; the creation fails.
        s.files.errors[ResultsPath] = {FileError::FileNotFound, FileError::FileNotFound, error};
        s.form->OnLoad();
        EXPECT_TRUE(s.form->HasEnded());
        EXPECT_EQ(s.window.exitStatus, 1);
        ASSERT_EQ(s.messageBox.shown.size(), 1u);
        EXPECT_EQ(
            s.messageBox.shown[0],
            "The file Results.txt could not be created in the program folder /lab (error number "
                + std::to_string(error)
                + "), so no response could be kept.  The program will end.");
        EXPECT_EQ(s.files.disk.count(ResultsPath), 0u);
    }
}
