/*
 * Follows Results.txt from start-up to the first records of a run, on a fake disk with scripted
 * failures. OnLoad goes through three steps in a fixed order: it copies the file to a backup,
 * reads the last line for the subject number, and opens the file for appending or creates it. The
 * queue in files.errors feeds these accesses one entry at a time, with 0 meaning success, so an
 * entry's position decides which of them fails. Depending on the step and the error, a failure is
 * ignored, asked about again or ends the program.
 */
#include "FakeStation.h"

#include "results/SubjectNumbering.h"
#include "text/NumberText.h"

#include <deque>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

// Results.txt at start-up: the backup, the subject number from its last line, and opening it so
// that this run's records follow those of earlier runs.

namespace {
const std::string Results = "/lab/Results.txt";
// Built from the fake clock's date and time, with a hyphen for each slash and colon.
const std::string Backup = "/lab/BackupOfResults_12-20-2004_2-05-07 PM.txt";
const std::string HeldOpen
    = "It looks like the file Results.txt, which the program edits, is already "
      "open in some other program.  Please close this file, then click OK to "
      "continue.";
// All of an error record but the subject number, so that " 12" + Record is a complete line. Its
// latency of 1 is the one set in WriteOneRecord.
const std::string Record = "\tError\t2:05:07 PM\t12/20/2004\t 1 \tblank\r\n";

std::vector<std::string> BackupsOf(const FakeFiles &files)
{
    std::vector<std::string> names;
    for (const auto &[path, contents] : files.disk)
        if (path.rfind("/lab/BackupOfResults_", 0) == 0)
            names.push_back(path);
    return names;
}

// A record of this run, written once start-up is done, to see where the run's records go.
std::string WriteOneRecord(Form1 &f)
{
    f.NextLatency = 1;
    f.WriteErrorRecord("number", "blank");
    return SignSlotText(f.SubjectNumber) + Record;
}
} // namespace

// The new subject gets the rounded first field of the last line plus one; halves go to the even
// neighbour, so 12.5 gives 12 and then 13, while 13.5 gives 14 and then 15. A first field that is
// empty or no number starts again at 1, even when an earlier line holds 12.
TEST(ResultsFile, NumbersTheSubjectFromTheLastLine)
{
    const struct
    {
        const char *name;
        // nullopt means no file on the disk, which differs from an empty one: an empty file is
        // backed up, a missing one is created without a backup.
        std::optional<std::string> contents;
        std::int32_t subject;
    } cases[] = {
        {"no Results.txt", std::nullopt, 1},
        {"an empty file", "", 1},
        {"last line 12", " 12" + Record, 13},
        {"12, 3, 7: the last line counts", " 12" + Record + " 3" + Record + " 7" + Record, 8},
        {"an empty last line", " 12" + Record + "\r\n", 1},
        {"a last line that is no number", " 12" + Record + "subject\tphase\r\n", 1},
        {"a last line with an empty first field", " 12" + Record + "\t12\r\n", 1},
        {"12.5 rounds to the even 12", "12.5\tx\r\n", 13},
        {"13.5 rounds to the even 14", "13.5\tx\r\n", 15},
        {"12.4", " 12.4\tx\r\n", 13},
        {"an exponent", " 1e3\tx\r\n", 1001},
        {"a number then letters", " 12abc\tx\r\n", 13},
        {"the largest that can still be counted on", " 2147483646\tx\r\n", 2147483647},
        {"LF alone", " 12\tx\n 3\tx\n 7\tx\n", 8},
        {"CR alone", " 12\tx\r 3\tx\r 7\tx\r", 8},
        {"no line end after the last line", " 12" + Record + " 7\tError", 8},
        {"only the first field counts", " 4\t99\r\n", 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeStation s;
        if (c.contents)
            s.files.disk[Results] = *c.contents;
        Form1 &f = *s.form;
        f.OnLoad();
        ASSERT_FALSE(f.HasEnded()) << (s.messageBox.shown.empty() ? "" : s.messageBox.shown[0]);
        EXPECT_EQ(f.SubjectNumber, c.subject);
        EXPECT_TRUE(s.messageBox.shown.empty());
        EXPECT_EQ(f.FirstTaskMode, "number");
        EXPECT_EQ(f.SecondTaskMode, "line");
        EXPECT_EQ(f.Phase, "calibrate");
        ASSERT_EQ(s.files.open.count(f.ResultsFile), 1u);
        EXPECT_EQ(s.files.open[f.ResultsFile], Results);
        if (c.contents) {
            ASSERT_EQ(BackupsOf(s.files), std::vector<std::string> {Backup});
            EXPECT_EQ(s.files.disk[Backup], *c.contents);
        } else {
            EXPECT_TRUE(BackupsOf(s.files).empty());
            EXPECT_EQ(s.files.disk[Results], "");
        }
        // This run's records follow the lines already there, each on a line of its own.
        const std::string old = c.contents.value_or("");
        const std::string record = WriteOneRecord(f);
        const std::string now = s.files.disk[Results];
        ASSERT_GE(now.size(), old.size());
        EXPECT_EQ(now.substr(0, old.size()), old);
        const std::string added = now.substr(old.size());
        // CR or LF alone also ends a line. Without either, as in " 7\tError", the form writes CR
        // LF first so that its record does not run on in the old line.
        const bool lastLineEnded = old.empty() || old.back() == '\r' || old.back() == '\n';
        EXPECT_EQ(added, (lastLineEnded ? "" : "\r\n") + record);
        // The next run reads this run's subject number back.
        std::int32_t next = -1;
        // Gives the number found, without adding one: after a run as subject 13 it yields 13. The
        // start value of -1 makes sure that an untouched result is noticed.
        EXPECT_TRUE(LastSubjectNumber(now, next));
        EXPECT_EQ(next, c.subject);
    }
}

// Two ways to overflow appear: 2147483647 can be read but not raised by one, while 2147483647.5,
// 1e10 and -2147483649 do not fit 32 bits at all once rounded. The good line with 12 before it is
// not used instead.
TEST(ResultsFile, ASubjectNumberBeyondThirtyTwoBitsEndsTheProgram)
{
    for (const char *first : {" 2147483647", " 2147483648", "2147483647.5", " 1e10", "-2147483649",
                              " 99999999999999999999", " 1e999"}) {
        SCOPED_TRACE(first);
        FakeStation s;
        const std::string contents = " 12" + Record + first + "\tError\r\n";
        s.files.disk[Results] = contents;
        Form1 &f = *s.form;
        f.OnLoad();
        ASSERT_EQ(s.messageBox.shown.size(), 1u);
        // The number is written with a blank in its sign slot, hence two blanks before the 6.
        EXPECT_EQ(s.messageBox.shown[0], "Program failed.  Location is 86502, error number is  6.");
        EXPECT_TRUE(f.HasEnded());
        EXPECT_NE(s.window.exitStatus, 0);
        EXPECT_TRUE(s.files.open.empty());
        EXPECT_EQ(s.files.disk[Results], contents);
        EXPECT_NE(f.Phase, "calibrate");
    }
}

TEST(ResultsFile, AFileHeldByAnotherProgramIsAskedForUntilItIsFree)
{
    for (int times : {1, 2, 5}) {
        SCOPED_TRACE(times);
        FakeStation s;
        s.files.disk[Results] = " 12" + Record;
        // The backup finds the file free; the reading does not, and each OK finds it held again
        // until the other program lets go.
        s.files.errors[Results] = {0, 70};
        int shown = 0;
        // Each OK leads to another attempt, so pushing one more 70 keeps the file held. With times
        // = 2 the first message queues a 70 and the second queues nothing, after which the reading
        // succeeds.
        s.messageBox.onShow = [&](const std::string &text) {
            EXPECT_EQ(text, HeldOpen);
            if (++shown < times)
                s.files.errors[Results].push_back(70);
        };
        Form1 &f = *s.form;
        f.OnLoad();
        EXPECT_EQ(shown, times);
        EXPECT_EQ(s.messageBox.shown,
                  std::vector<std::string>(static_cast<std::size_t>(times), HeldOpen));
        EXPECT_FALSE(f.HasEnded());
        EXPECT_EQ(f.SubjectNumber, 13);
        EXPECT_EQ(f.Phase, "calibrate");
        EXPECT_EQ(s.files.disk[Backup], " 12" + Record);
    }
}

TEST(ResultsFile, AHeldFileRetriesOnlyTheOpeningForAppend)
{
    FakeStation s;
    s.files.disk[Results] = " 12" + Record;
    // Backup and reading go through; the opening for appending finds the file held twice.
    s.files.errors[Results] = {0, 0, 70, 70};
    s.messageBox.onShow = [&](const std::string &) {
        // What the file holds now is not read again: the subject number was already found.
        s.files.disk[Results] += " 40" + Record;
    };
    Form1 &f = *s.form;
    f.OnLoad();
    EXPECT_EQ(s.messageBox.shown, std::vector<std::string>(2, HeldOpen));
    EXPECT_FALSE(f.HasEnded());
    // Reading the appended line again would have given 41.
    EXPECT_EQ(f.SubjectNumber, 13);
    EXPECT_EQ(s.files.open[f.ResultsFile], Results);
    EXPECT_EQ(f.FirstTaskMode, "number");
    EXPECT_EQ(f.SecondTaskMode, "line");
}

// The codes here other than 70 are not retried. The first entry, 0, lets the backup through; an
// error in second place hits the reading, and one in third place the opening for appending, unless
// a 70 before it caused a second reading.
TEST(ResultsFile, AnyOtherFailureEndsTheProgramWithItsNumber)
{
    const struct
    {
        const char *name;
        std::deque<int> errors;
        const char *message;
    } cases[] = {
        {"reading fails", {0, 57}, "Program failed.  Location is 86502, error number is  57."},
        {"reading a folder", {0, 75}, "Program failed.  Location is 86502, error number is  75."},
        {"reading after the file was held",
         {0, 70, 61},
         "Program failed.  Location is 86502, error number is  61."},
        {"opening for appending fails",
         {0, 0, 76},
         "Program failed.  Location is 86502, error number is  76."},
        {"the file is gone before it is opened",
         {0, 0, 53},
         "Program failed.  Location is 86502, error number is  53."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeStation s;
        const std::string contents = " 12" + Record;
        s.files.disk[Results] = contents;
        s.files.errors[Results] = c.errors;
        Form1 &f = *s.form;
        f.OnLoad();
        ASSERT_FALSE(s.messageBox.shown.empty());
        // The last message is the one compared, because the case that begins with a held file
        // first shows the request to close it.
        EXPECT_EQ(s.messageBox.shown.back(), c.message);
        EXPECT_TRUE(f.HasEnded());
        EXPECT_NE(s.window.exitStatus, 0);
        EXPECT_TRUE(s.files.open.empty());
        EXPECT_EQ(s.files.disk[Results], contents);
        EXPECT_NE(f.Phase, "calibrate");
    }
}

// When the file has to be created, even 70 ends the program, though for an existing file it leads
// to another attempt. The message is checked by its parts: file name, folder and error number.
TEST(ResultsFile, ANewResultsTxtThatCannotBeCreatedEndsTheProgram)
{
    for (int error : {70, 75, 76, 61}) {
        SCOPED_TRACE(error);
        FakeStation s;
        // The backup and the reading find no file; the creation fails.
        s.files.errors[Results] = {0, 0, error};
        Form1 &f = *s.form;
        f.OnLoad();
        ASSERT_EQ(s.messageBox.shown.size(), 1u);
        const std::string &message = s.messageBox.shown[0];
        EXPECT_NE(message.find("Results.txt"), std::string::npos) << message;
        EXPECT_NE(message.find("could not be created"), std::string::npos) << message;
        EXPECT_NE(message.find("/lab"), std::string::npos) << message;
        EXPECT_NE(message.find(std::to_string(error)), std::string::npos) << message;
        EXPECT_TRUE(f.HasEnded());
        EXPECT_NE(s.window.exitStatus, 0);
        EXPECT_NE(f.Phase, "calibrate");
    }
}

// Windows does not allow slashes and colons in a file name, so both become hyphens; a date that
// already has hyphens is unchanged.
TEST(ResultsFile, TheBackupIsNamedFromTheDateAndTimeAndHoldsTheOldFile)
{
    const struct
    {
        const char *date, *time, *name;
    } cases[] = {
        {"12/20/2004", "2:05:07 PM", "/lab/BackupOfResults_12-20-2004_2-05-07 PM.txt"},
        {"1/2/2005", "10:00:00 AM", "/lab/BackupOfResults_1-2-2005_10-00-00 AM.txt"},
        {"2004-12-20", "14:05:07", "/lab/BackupOfResults_2004-12-20_14-05-07.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeStation s;
        s.clock.date = c.date;
        s.clock.time = c.time;
        const std::string old = " 3" + Record + " 4" + Record;
        s.files.disk[Results] = old;
        // A backup of the same name, from a start in the same second, is replaced.
        s.files.disk[c.name] = "older";
        s.form->OnLoad();
        EXPECT_EQ(BackupsOf(s.files), std::vector<std::string> {c.name});
        EXPECT_EQ(s.files.disk[c.name], old);
        EXPECT_EQ(s.form->SubjectNumber, 5);
    }
}

TEST(ResultsFile, ABackupThatFailsIsPassedOverInSilence)
{
    FakeStation s;
    s.files.disk[Results] = " 12" + Record;
    // The single entry is used up by the backup, so reading and opening succeed and the run goes
    // on as subject 13 without a backup.
    s.files.errors[Results] = {57};
    Form1 &f = *s.form;
    f.OnLoad();
    EXPECT_TRUE(s.messageBox.shown.empty());
    EXPECT_TRUE(BackupsOf(s.files).empty());
    EXPECT_FALSE(f.HasEnded());
    EXPECT_EQ(f.SubjectNumber, 13);
}

// Once start-up is done, a record that cannot be written ends the run, and nothing written
// before it is lost.
TEST(ResultsFile, ARecordThatCannotBeWrittenEndsTheRunWithEveryEarlierRecordKept)
{
    for (int error : {61, 53, 57}) {
        SCOPED_TRACE(error);
        FakeStation s;
        s.files.disk[Results] = " 12" + Record;
        Form1 &f = *s.form;
        f.OnLoad();
        f.Phase = "calibrate";
        f.CalibrationMode = "number";
        f.StepNumber = 7;
        s.txtNumberBox.shown = "";
        // Puts the onset at the present time, so the press measures a latency of 0, the " 0 " in
        // the record below.
        f.OnsetTime = s.clock.now;
        f.OnNextClick(); // an empty box: its error record is written
        const std::string before = s.files.disk[Results];
        ASSERT_EQ(before, " 12" + Record + " 13\tError\t2:05:07 PM\t12/20/2004\t 0 \tblank\r\n");
        // The first rejection showed its own message; clearing it lets the count below refer to
        // the failed write alone.
        s.messageBox.shown.clear();

        s.files.errors[Results] = {error};
        f.OnNextClick(); // the second error record cannot be written
        ASSERT_EQ(s.messageBox.shown.size(), 1u) << "nothing follows the message";
        const std::string &message = s.messageBox.shown[0];
        EXPECT_NE(message.find("could not be written"), std::string::npos) << message;
        EXPECT_NE(message.find("Results.txt"), std::string::npos) << message;
        EXPECT_NE(message.find(std::to_string(error)), std::string::npos) << message;
        EXPECT_TRUE(f.HasEnded());
        EXPECT_NE(s.window.exitStatus, 0);
        EXPECT_TRUE(s.files.open.empty());
        EXPECT_EQ(s.files.disk[Results], before);
        // Once the program has ended, another press must add nothing.
        f.OnNextClick();
        EXPECT_EQ(s.files.disk[Results], before);
    }
}

// A Results.txt removed or replaced under the running program: the message says where the records
// went rather than promise that they are in the file.
TEST(ResultsFile, ARecordForAFileNoLongerThereSaysSo)
{
    FakeStation s;
    s.files.disk[Results] = " 12" + Record;
    Form1 &f = *s.form;
    f.OnLoad();
    s.files.errors[Results] = {FileError::FileNotFound};
    // The record is written by a direct call and not through a press, so ProgramEnded comes out
    // here and has to be caught for the checks to run.
    try {
        WriteOneRecord(f);
    } catch (const ProgramEnded &) {
    }
    ASSERT_EQ(s.messageBox.shown.size(), 1u);
    const std::string &message = s.messageBox.shown[0];
    EXPECT_NE(message.find("no longer in the program folder /lab"), std::string::npos) << message;
    EXPECT_EQ(message.find("is kept in the file"), std::string::npos) << message;
    EXPECT_TRUE(f.HasEnded());
    EXPECT_NE(s.window.exitStatus, 0);
}
