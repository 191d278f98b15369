/*
 * Checks how single lines and whole texts of experiment results become data. ParseResultsLine gets
 * one line without its line end and returns its kind and fields; ReadResults gets a whole text
 * with a file name and adds what it finds to the ResultsData it is handed, so a second call adds a
 * second file to the first. The tests then look at the counts by kind of line, at the list of
 * skipped lines and at the records held by subject, and one passes the data on to Analyse.
 */
#include "ResultsReader.h"

#include "Analysis.h"
#include "ResultsFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace companion;

// The value of a LineKind is the index of its counter, so lineCounts needs a slot for each kind
// asked for here, the rejected and torn ones included.
std::size_t Count(const ResultsData &data, LineKind kind)
{
    return data.lineCounts[static_cast<std::size_t>(kind)];
}

// The worked examples of the record layouts, as the program writes them.
TEST(ParseResultsLine, EveryRecordKind)
{
    struct Case
    {
        // Names the row in a failure message; all rows run in one test and could not be told apart
        // without it.
        const char *what;
        std::vector<std::string> fields;
        LineKind kind;
    };
    // Trial and practice records have 12 fields, calibration records 10 and error records 6.
    // Practice keeps the places of item number, kind, note and value but leaves them empty, which
    // is why an item number there spoils the record. The padding spaces belong to the layout.
    // Times and dates are not checked: "t" and "d" pass.
    const Case cases[] = {
        {"trial, first phase",
         {" 12", "testing phase 1", "2:05:07 PM", "12/20/2004", " 3.25 ", " 7", "toing",
          "violating stimulus", "lvog", "2.5", "number", " 150 "},
         LineKind::Trial},
        {"trial, second phase, filler",
         {" 12", "testing phase 2", "t", "d", " 1.5 ", " 3", "vegr", "filler", "lem", " 4 ", "line",
          " 87.5 "},
         LineKind::Trial},
        {"practice",
         {" 12", "training phase 1", "t", "d", " 2.75 ", "", "psoop", "", "", "", "number", " 60 "},
         LineKind::Practice},
        {"error", {" 12", "Error", "t", "d", " 1.25 ", "blank"}, LineKind::Error},
        {"line to number",
         {" 12", "calibration line to no.", "t", "d", " 4.5 ", " 1", "real length:", " 200 ",
          "subj. length:", " 180"},
         LineKind::CalibrationLineToNumber},
        {"number to line",
         {" 12", "calibration no. to line", "t", "d", " 6.25 ", " 1", "real length:", " 200 ",
          "subj. length:", " 193.5 "},
         LineKind::CalibrationNumberToLine},
        {"a station with a decimal comma",
         {" 12", "testing phase 2", "t", "d", " 1,5 ", " 3", "vegr", "filler", "lem", " 4 ", "line",
          " 87,5 "},
         LineKind::Trial},
        {"a negative typed number",
         {" 12", "calibration line to no.", "t", "d", " 4.5 ", " 1", "real length:", " 200 ",
          "subj. length:", "-3"},
         LineKind::CalibrationLineToNumber},
        {"a field too few",
         {" 12", "testing phase 1", "t", "d", " 3.25 ", " 7", "toing", "violating stimulus", "lvog",
          "2.5", "number"},
         LineKind::NotARecord},
        {"a field too many",
         {" 12", "Error", "t", "d", " 1.25 ", "blank", "x"},
         LineKind::NotARecord},
        {"a kind of stimulus the program never writes",
         {" 12", "testing phase 1", "t", "d", " 3.25 ", " 7", "toing", "test", "lvog", "2.5",
          "number", " 150 "},
         LineKind::NotARecord},
        {"a response that is no number",
         {" 12", "testing phase 1", "t", "d", " 3.25 ", " 7", "toing", "filler", "lvog", " 4 ",
          "number", " 15x "},
         LineKind::NotARecord},
        {"an unknown mode",
         {" 12", "training phase 2", "t", "d", " 2.75 ", "", "lem", "", "", "", "pen", " 60 "},
         LineKind::NotARecord},
        {"a practice record with an item number",
         {" 12", "training phase 2", "t", "d", " 2.75 ", " 3", "lem", "", "", "", "line", " 60 "},
         LineKind::NotARecord},
        {"no subject number", {"x12", "Error", "t", "d", " 1.25 ", "blank"}, LineKind::NotARecord},
        {"a header line", {"subject", "phase", "time"}, LineKind::NotARecord},
        {"an unknown label",
         {" 12", "testing phase 3", "t", "d", " 1.25 ", "blank"},
         LineKind::NotARecord},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string line = JoinRecord(c.fields);
        // JoinRecord ends a record with CR LF, two characters, and ParseResultsLine takes a line
        // without them.
        line.resize(line.size() - 2); // without its line end
        EXPECT_EQ(ParseResultsLine(line).kind, c.kind);
    }
    // With no text there is not even a subject number to find; the parser must still answer
    // NotARecord.
    EXPECT_EQ(ParseResultsLine("").kind, LineKind::NotARecord);
}

TEST(ParseResultsLine, WhatARecordHolds)
{
    // Uses a station with a decimal comma, so the same record shows both the trimming of padded
    // fields and the reading of "1,5" as 1.5.
    const ParsedLine trial = ParseResultsLine(" 12\ttesting phase 2\t2:05:07 PM\t12/20/2004\t 1,5 "
                                              "\t 3\tvegr\tfiller\tlem\t 4 \tline\t 87,5 ");
    EXPECT_EQ(trial.subject, 12);
    EXPECT_EQ(trial.word.phase, 2);
    EXPECT_EQ(trial.word.kind, StimulusKind::Filler);
    EXPECT_EQ(trial.word.item, 3);
    EXPECT_EQ(trial.word.word, "vegr");
    EXPECT_EQ(trial.word.note, "lem");
    // The value stays text and only loses its padding, " 4 " becoming "4", while latency and
    // response below are turned into numbers.
    EXPECT_EQ(trial.word.value, "4");
    EXPECT_EQ(trial.word.mode, "line");
    EXPECT_EQ(trial.word.time, "2:05:07 PM");
    EXPECT_EQ(trial.word.date, "12/20/2004");
    EXPECT_DOUBLE_EQ(trial.word.latency, 1.5);
    EXPECT_DOUBLE_EQ(trial.word.response, 87.5);

    const ParsedLine calibration = ParseResultsLine(
        " 7\tcalibration line to no.\tt\td\t 4.5 \t 6\treal length:\t 30 \tsubj. length:\t .5");
    EXPECT_EQ(calibration.subject, 7);
    EXPECT_EQ(calibration.calibration.item, 6);
    EXPECT_DOUBLE_EQ(calibration.calibration.shown, 30);
    // A typed number below one is written without its leading zero, so " .5" has to read as 0.5.
    EXPECT_DOUBLE_EQ(calibration.calibration.response, 0.5);
}

// Error records, a torn last line, foreign lines, and a subject who drew no line.
std::string MessyFile()
{
    using namespace fixture;
    std::string file = "subject\tphase\ttime\tdate\r\n"; // a header someone added
    file += Calibration(1, {"180", "500", "420", "150", "300", "40", "10", "280"},
                        {"193.5", "640", "380", "120", "355.5", "25", "12", "300"});
    file += Error(1, "blank");
    file += Trial(1, 1, 1, "control stimulus", "blick", "150");
    file += Error(1, "non-number entered");
    file += Trial(1, 1, 1, "violating stimulus", "bnick", "70");
    file += "\r\n"; // an empty line
    file += "notes: station 2 moved\r\n"; // a line typed in by hand
    // Subject 2 typed numbers, then left at the first line to draw: nothing but errors after.
    file += Calibration(2, {"200", "600", "400", "140", "340", "30", "10", "310"}, {});
    file += Error(2, "null line length");
    file += Error(2, "null line length");
    // Standing after subject 2's records, this trial belongs to subject 1 but begins a new run for
    // that number.
    file += Trial(1, 2, 1, "control stimulus", "blick", "120"); // subject 1 again, a second run
    std::string torn = Trial(3, 1, 1, "filler", "vosh", "50");
    // The first 30 characters stop before the record is complete and leave out its line end, so
    // nothing of subject 3 can be kept.
    file += torn.substr(0, 30); // the station lost power while writing
    return file;
}

TEST(ReadResults, CountsAndSkipsWhatIsNotAnAnswer)
{
    ResultsData data;
    // Line by line: 1 is the header, 2 to 17 subject 1's calibration, 18 to 21 error, trial,
    // error, trial, 22 the empty line, 23 the note, 24 to 31 subject 2's typed numbers, 32 and 33
    // its errors, 34 the late trial and 35 the torn end.
    ReadResults(MessyFile(), "station1/Results.txt", data);
    // Eight typed answers from both subjects make 16; the eight drawn lines below come from
    // subject 1 alone.
    EXPECT_EQ(Count(data, LineKind::CalibrationLineToNumber), 16u);
    EXPECT_EQ(Count(data, LineKind::CalibrationNumberToLine), 8u);
    EXPECT_EQ(Count(data, LineKind::Trial), 3u);
    EXPECT_EQ(Count(data, LineKind::Practice), 0u);
    EXPECT_EQ(Count(data, LineKind::Error), 4u);
    EXPECT_EQ(Count(data, LineKind::NotARecord), 3u);
    EXPECT_EQ(Count(data, LineKind::TornLastLine), 1u);

    // The three foreign lines and the torn one share this list, in file order, though they have
    // separate counters. Error records are not in it: they are records, counted for their subject.
    ASSERT_EQ(data.skipped.size(), 4u);
    EXPECT_EQ(data.skipped[0].line, 1u);
    // An empty line is skipped but keeps its number, so the numbers listed match what an editor
    // shows for the file.
    EXPECT_EQ(data.skipped[1].line, 22u);
    EXPECT_EQ(data.skipped[2].line, 23u);
    EXPECT_EQ(data.skipped[2].text, "notes: station 2 moved");
    EXPECT_EQ(data.skipped[3].kind, LineKind::TornLastLine);
    EXPECT_EQ(data.skipped[3].line, 35u);

    ASSERT_EQ(data.subjects.size(), 2u) << "the torn line's subject left nothing whole";
    const SubjectRecords &first = data.subjects[0];
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(first.errors, 2u);
    EXPECT_EQ(first.words.size(), 3u);
    EXPECT_EQ(first.runs, 2u) << "its number comes back after subject 2's records";
    EXPECT_EQ(first.firstDate, fixture::Date);
    const SubjectRecords &second = data.subjects[1];
    EXPECT_EQ(second.lineToNumber.size(), 8u);
    EXPECT_TRUE(second.numberToLine.empty());
    EXPECT_TRUE(second.words.empty());
    EXPECT_EQ(second.errors, 2u);
    EXPECT_EQ(second.runs, 1u);
}

TEST(ReadResults, ASubjectWhoDrewNoLineHasOnlyTheNumberExponent)
{
    ResultsData data;
    ReadResults(MessyFile(), "Results.txt", data);
    const Analysis analysis = Analyse(data);
    // Subjects stand in the order in which they first appear in the file, so index 1 is subject 2.
    const SubjectSummary &drewNoLine = analysis.subjects[1];
    // Answers equal to the lengths shown put all points on the line y = x, whose slope is 1 with
    // or without logarithms.
    EXPECT_NEAR(*drewNoLine.lineToNumber.slope, 1, 1e-12) << "typed the numbers shown";
    EXPECT_EQ(drewNoLine.numberToLine.points, 0u);
    EXPECT_FALSE(drewNoLine.numberToLine.slope);
    // A product needs both exponents; with one missing it stays empty instead of becoming zero,
    // and the correlation below stays empty too, as there are no trials.
    EXPECT_FALSE(drewNoLine.exponentProduct);
    EXPECT_EQ(drewNoLine.testTrials[0] + drewNoLine.testTrials[1], 0u);
    EXPECT_FALSE(drewNoLine.crossModalR);
}

TEST(ReadResults, SubjectsAreToldApartByFileAndNumber)
{
    using namespace fixture;
    // Both files have a subject 1. Merging them by number alone would give two subjects; with the
    // file as part of the identity there are three: 1 and 2 of the first file, then 1 of the
    // second.
    ResultsData data;
    ReadResults(Trial(1, 1, 1, "filler", "vosh", "50") + Trial(2, 1, 1, "filler", "vosh", "60"),
                "a/Results.txt", data);
    ReadResults(Trial(1, 1, 1, "filler", "vosh", "70"), "b/Results.txt", data);
    ASSERT_EQ(data.subjects.size(), 3u);
    EXPECT_EQ(data.subjects[0].file, 0u);
    // The index of the file's name in data.files, which keeps the order of the ReadResults calls.
    EXPECT_EQ(data.subjects[2].file, 1u);
    EXPECT_EQ(data.subjects[2].number, 1);
    EXPECT_DOUBLE_EQ(data.subjects[2].words[0].response, 70);
    EXPECT_EQ(data.files, (std::vector<std::string> {"a/Results.txt", "b/Results.txt"}));
}

TEST(ReadResults, LineEndsOfEveryKind)
{
    using namespace fixture;
    std::string record = Trial(1, 1, 1, "filler", "vosh", "50");
    // Takes off the fixture's own CR LF so that each case can put its own line end there.
    record.resize(record.size() - 2);
    struct Case
    {
        const char *what;
        std::string contents;
        std::size_t trials, torn;
    };
    // A last record without a line end counts as torn even when its text is complete, since a cut
    // inside the response would look just the same: "150" cut to "15" is still a number. Hence one
    // trial and one torn line from two equal records.
    const Case cases[] = {
        {"CR LF", record + "\r\n" + record + "\r\n", 2, 0},
        {"CR alone", record + "\r" + record + "\r", 2, 0},
        {"LF alone, as an editor may leave it", record + "\n" + record + "\n", 2, 0},
        {"no line end after the last record", record + "\r\n" + record, 1, 1},
        {"an empty file", "", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResultsData data;
        ReadResults(c.contents, "Results.txt", data);
        EXPECT_EQ(Count(data, LineKind::Trial), c.trials);
        EXPECT_EQ(Count(data, LineKind::TornLastLine), c.torn);
    }
}

TEST(ReadResults, AFileOfSeveralMegabytesIsReadWholeWhateverItsLineEnds)
{
    // Large files are taken apart a piece at a time; no line may be lost or split where one
    // piece meets the next, also when a carriage return and its line feed would fall apart.
    using namespace fixture;
    std::string record = Trial(1, 1, 1, "filler", "vosh", "50");
    record.resize(record.size() - 2);
    for (const char *end : {"\r\n", "\r", "\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        std::string file;
        std::size_t lines = 0;
        // The file is built until it passes 3.5 million characters, so its line count depends on
        // the line end and has to be kept along the way.
        while (file.size() < 3'500'000) {
            // Lines of changing length move the line ends across every position of a piece.
            file += (lines % 7 == 3 ? record + std::string(lines % 5, 'x') : record) + end;
            ++lines;
        }
        ResultsData data;
        ReadResults(file, "Results.txt", data);
        std::size_t foreign = 0;
        std::size_t lastRecord = 0;
        // Works out the expected result by the rule that built the file. Line index 3 got three
        // x's after its response and is foreign; index 10 also fits i % 7 == 3 but got 10 % 5 = 0
        // of them, so it is still a good trial.
        for (std::size_t i = 0; i < lines; ++i) {
            const bool isForeign = i % 7 == 3 && i % 5 != 0;
            foreign += isForeign ? 1 : 0;
            // Holds a one-based line number, as the reader reports it, hence i + 1.
            lastRecord = isForeign ? lastRecord : i + 1;
        }
        EXPECT_EQ(Count(data, LineKind::Trial), lines - foreign);
        EXPECT_EQ(Count(data, LineKind::NotARecord), foreign);
        // A CR LF pair counted twice, or a line lost between pieces, would shift this number even
        // if the totals came out right.
        EXPECT_EQ(data.subjects[0].words.back().line, lastRecord);
        ASSERT_FALSE(data.skipped.empty());
        EXPECT_EQ(data.skipped[0].line, 4u);
    }
}

TEST(ReadResults, ListsOnlyTheFirstSkippedLines)
{
    std::string file;
    for (int i = 0; i < 120; ++i)
        file += "junk\r\n";
    ResultsData data;
    ReadResults(file, "Results.txt", data);
    // The list stops at its limit while the total and the counter below go on to 120, so a file
    // full of foreign lines cannot make the list grow without end.
    EXPECT_EQ(data.skipped.size(), ListedSkippedLines);
    EXPECT_EQ(data.skippedTotal, 120u);
    EXPECT_EQ(Count(data, LineKind::NotARecord), 120u);
}

} // namespace
