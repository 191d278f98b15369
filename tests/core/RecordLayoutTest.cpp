/*
 * Compares the text that the form appends to Results.txt with complete expected lines, for trial,
 * error, calibration and practice records. A fixture loads a fake station with word lists and an
 * old results file, and remembers what the file held after start-up. A test then sets the form's
 * fields directly or lets the fake subject press, type and draw. The new text is whatever lies
 * beyond an earlier file size, so that size has to be taken just before the step under test.
 */
#include "results/RecordLayout.h"

#include "FakeStation.h"
#include "FakeSubject.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// Every kind of record of Results.txt, byte for byte, for subject 12 of a folder whose word lists
// hold the item "toip", "toing", "lvog", "2.5" on line 7 and the filler "vegr", "lem", "4" on
// line 3.

namespace {
// Time and date fields with their tabs on both sides, so that an expected line puts the record's
// name right before it and the latency right after. The tests rely on the fake clock standing at
// this moment until they change it.
const std::string Stamp = "\t2:05:07 PM\t12/20/2004\t";

std::string Lines(int count, const std::string &prefix, const std::string &rest)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += prefix + std::to_string(i) + rest + "\r\n";
    return text;
}

// A text with n tabs yields n + 1 fields, empty ones included. The line end is not removed, so it
// stays on the last field.
std::vector<std::string> FieldsOf(const std::string &record)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = record.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(record.substr(start, tab - start));
    fields.push_back(record.substr(start));
    return fields;
}

struct Records : ::testing::Test
{
    FakeStation s;
    Form1 &f = *s.form;
    FakeSubject subject {s};
    std::string before;

    void SetUp() override
    {
        s.Put("testitems.txt", Lines(6, "c", "\tv\tn\t1") + "toip\ttoing\tlvog\t2.5\r\n");
        s.Put("fillers.txt", "gorp\tx\t1\r\nfeng\ty\t2\r\nvegr\tlem\t4\r\n");
        // The last line names subject 11, which is why OnLoad arrives at 12; the file has to exist
        // before that call.
        s.Put("Results.txt", " 11\tError" + Stamp + " 1 \tblank\r\n");
        f.OnLoad();
        ASSERT_EQ(f.SubjectNumber, 12);
        before = s.file("Results.txt");
    }
    // What this test wrote to Results.txt.
    std::string written() { return s.file("Results.txt").substr(before.size()); }

    // The trial record of the trial at position 4, confirmed on step 5.
    std::string trialRecord(std::int32_t code, const std::string &phase, const std::string &mode,
                            const std::string &word)
    {
        f.TrialOrder[4] = code;
        f.StepNumber = 5;
        // Measured on each call, so several calls in one test return one record each instead of
        // all text since start-up.
        const std::size_t size = s.file("Results.txt").size();
        f.PrintResponseData(phase, mode, word);
        return s.file("Results.txt").substr(size);
    }
};
} // namespace

TEST_F(Records, TrialRecordsOfTheWorkedExamples)
{
    const struct
    {
        const char *name;
        // The thousands select the form and the remainder is the line in the word list: 7 is the
        // control form of item 7, 1007 its violating form and 3003 filler 3.
        std::int32_t code;
        const char *phase, *mode, *word;
        // The latency that must not be used is set to 9, which no expected line has as its
        // latency, so picking the wrong one shows up.
        float nextLatency, drawLatency;
        const char *typed;
        float lineLength;
        std::string record;
    } cases[] = {
        {"first phase, number mode, the violating form of item 7", 1007, "testing phase 1",
         "number", "toing", 3.25f, 9, "150", 0,
         " 12\ttesting phase 1" + Stamp
             + " 3.25 \t 7\ttoing\tviolating stimulus\tlvog\t2.5\tnumber\t 150 \r\n"},
        {"second phase, line mode, filler 3", 3003, "testing phase 2", "line", "vegr", 9, 1.5f, "",
         1750,
         " 12\ttesting phase 2" + Stamp + " 1.5 \t 3\tvegr\tfiller\tlem\t 4 \tline\t 87.5 \r\n"},
        {"the control form of item 7", 7, "testing phase 1", "number", "toip", 0.5f, 9, "-3", 0,
         " 12\ttesting phase 1" + Stamp
             + " 0.5 \t 7\ttoip\tcontrol stimulus\tlvog\t2.5\tnumber\t-3 \r\n"},
        {"a typed fraction", 3001, "testing phase 1", "number", "gorp", 2, 9, ".5", 0,
         " 12\ttesting phase 1" + Stamp + " 2 \t 1\tgorp\tfiller\tx\t 1 \tnumber\t 0.5 \r\n"},
        {"an exponent typed", 1, "testing phase 1", "number", "c1", 1, 9, " 1e3 ", 0,
         " 12\ttesting phase 1" + Stamp
             + " 1 \t 1\tc1\tcontrol stimulus\tn\t1\tnumber\t 1000 \r\n"},
        {"number mode in the second phase takes the Next latency", 1007, "testing phase 2",
         "number", "toing", 2.75f, 9, "60", 0,
         " 12\ttesting phase 2" + Stamp
             + " 2.75 \t 7\ttoing\tviolating stimulus\tlvog\t2.5\tnumber\t 60 \r\n"},
        {"the word is the one handed over", 1007, "testing phase 1", "number", "spoken", 1, 9, "5",
         0,
         " 12\ttesting phase 1" + Stamp
             + " 1 \t 7\tspoken\tviolating stimulus\tlvog\t2.5\tnumber\t 5 \r\n"},
        {"a Windows-1252 word", 3002, "testing phase 2", "line", "caf\xe9", 9, 0.25f, "", 20,
         " 12\ttesting phase 2" + Stamp + " 0.25 \t 2\tcaf\xe9\tfiller\ty\t 2 \tline\t 1 \r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        f.NextLatency = c.nextLatency;
        f.DrawLatency = c.drawLatency;
        s.txtNumberBox.shown = c.typed;
        f.LineLength = c.lineLength;
        // Line lengths are divided by this before they are written: 1750 / 20 gives 87.5 and 20 /
        // 20 gives 1.
        f.TwipsPerUnit = 20;
        const std::string record = trialRecord(c.code, c.phase, c.mode, c.word);
        EXPECT_EQ(record, c.record);
        EXPECT_EQ(FieldsOf(record).size(), 12u);
    }
}

// The clock is moved across midnight and New Year between two records, so a stamp kept from
// start-up or from the first record would fail.
TEST_F(Records, TheTimeAndDateAreThoseOfTheMomentOfWriting)
{
    s.txtNumberBox.shown = "1";
    f.NextLatency = 1;
    s.clock.time = "11:59:59 PM";
    s.clock.date = "12/31/2004";
    const std::string first = trialRecord(7, "testing phase 1", "number", "toip");
    s.clock.time = "12:00:01 AM";
    s.clock.date = "1/1/2005";
    const std::string second = trialRecord(7, "testing phase 1", "number", "toip");
    EXPECT_EQ(FieldsOf(first)[2], "11:59:59 PM");
    EXPECT_EQ(FieldsOf(first)[3], "12/31/2004");
    EXPECT_EQ(FieldsOf(second)[2], "12:00:01 AM");
    EXPECT_EQ(FieldsOf(second)[3], "1/1/2005");
}

TEST_F(Records, ErrorRecords)
{
    const struct
    {
        // The mode decides which latency is written: NextLatency for "number", DrawLatency for
        // "line".
        const char *mode, *reason;
        float nextLatency, drawLatency;
        std::string record;
    } cases[] = {
        {"number", "blank", 1.25f, 9, " 12\tError" + Stamp + " 1.25 \tblank\r\n"},
        {"number", "non-number entered", 0.5f, 9,
         " 12\tError" + Stamp + " 0.5 \tnon-number entered\r\n"},
        {"line", "null line length", 9, 2.5f, " 12\tError" + Stamp + " 2.5 \tnull line length\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        f.NextLatency = c.nextLatency;
        f.DrawLatency = c.drawLatency;
        const std::size_t size = s.file("Results.txt").size();
        f.WriteErrorRecord(c.mode, c.reason);
        EXPECT_EQ(s.file("Results.txt").substr(size), c.record);
    }
}

TEST_F(Records, CalibrationRecordsOfOneItemOfEachHalf)
{
    subject.pressUntilStep(7);
    subject.enter("180", 4.5);
    EXPECT_EQ(written(),
              " 12\tcalibration line to no." + Stamp
                  + " 4.5 \t 1\treal length:\t 200 \tsubj. length:\t 180\r\n");
    // A fraction and a negative number in the sign slot: no zero before the point, no blank after.
    subject.enter("0.5", 1);
    subject.enter("-3", 2);
    const std::string afterFirst = " 12\tcalibration line to no." + Stamp
        + " 4.5 \t 1\treal length:\t 200 \tsubj. length:\t 180\r\n";
    EXPECT_EQ(written(),
              afterFirst + " 12\tcalibration line to no." + Stamp
                  + " 1 \t 2\treal length:\t 600 \tsubj. length:\t .5\r\n"
                  + " 12\tcalibration line to no." + Stamp
                  + " 2 \t 3\treal length:\t 400 \tsubj. length:\t-3\r\n");

    // Three answers are in, so five more complete the eight items of the first half; the second
    // half starts its item numbers again at 1.
    for (int i = 4; i <= 8; ++i)
        subject.enter("100", 1);
    subject.pressUntilStep(19);
    const std::size_t size = s.file("Results.txt").size();
    subject.draw(3870, 6.25); // 193.5 line units
    // The record carries the 6.25 of the drawing, not the 1 of this press.
    subject.pressNext(1);
    EXPECT_EQ(s.file("Results.txt").substr(size),
              " 12\tcalibration no. to line" + Stamp
                  + " 6.25 \t 1\treal length:\t 200 \tsubj. length:\t 193.5 \r\n");
}

TEST_F(Records, APracticeRecordHasFourEmptyFields)
{
    // Setting the phase by hand skips calibration; from step -6 one press brings up the first
    // practice word.
    f.Phase = "first set of data";
    f.StepNumber = -6;
    subject.pressNext(); // "fim" on the screen
    subject.enter("80", 1);
    const std::size_t size = s.file("Results.txt").size();
    ASSERT_EQ(s.lblPresentWord.shown, "psoop");
    subject.enter("60", 2.75);
    const std::string record = s.file("Results.txt").substr(size);
    EXPECT_EQ(record, " 12\ttraining phase 1" + Stamp + " 2.75 \t\tpsoop\t\t\t\tnumber\t 60 \r\n");
    const auto fields = FieldsOf(record);
    ASSERT_EQ(fields.size(), 12u);
    // Counted from 0, these are the item number, the stimulus kind and the two list columns that a
    // trial record fills.
    for (std::size_t empty : {5u, 7u, 8u, 9u})
        EXPECT_EQ(fields[empty], "");
    EXPECT_NE(record.find(" 2.75 \t\tpsoop"), std::string::npos);
    EXPECT_NE(record.find("psoop\t\t\t\tnumber"), std::string::npos);
}

// Fields go in unchanged, blanks included, and n fields give n - 1 tabs: two empty fields become a
// single tab and the line end.
TEST(RecordLayout, JoinsTheFieldsWithSingleTabsAndEndsWithCrLf)
{
    const struct
    {
        std::vector<std::string> fields;
        const char *line;
    } cases[] = {
        {{" 12", "Error", "t", "d", " 1 ", "blank"}, " 12\tError\tt\td\t 1 \tblank\r\n"},
        {{" 1", "", "", "x"}, " 1\t\t\tx\r\n"},
        {{"only"}, "only\r\n"},
        {{"", ""}, "\t\r\n"},
        {{"a b", " c "}, "a b\t c \r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(JoinRecord(c.fields), c.line);
    }
}
