/*
 * Plays whole sessions of the experiment on a fake station: a simulated subject presses, types and
 * draws, and the form moves through calibration, a number half and a line half. While the answers
 * go in, the fixture builds the records they should leave, and the tests compare these with
 * Results.txt. The order of the trials is read from the form, so none is assumed. Each test
 * prepares its input files, calls OnLoad, then calibrates before it goes on to the practice words.
 */
#include "FakeStation.h"
#include "FakeSubject.h"
#include "RecordLines.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {
// The same time and date stand in every expected record; only the response time after them varies.
const std::string Stamp = "\t2:05:07 PM\t12/20/2004\t";

// Compares record by record, so that a failure names the record that differs.
void ExpectSameRecords(const std::string &got, const std::string &want)
{
    const auto g = RecordLines(got);
    const auto w = RecordLines(want);
    // Equal counts must be certain before g is indexed below. A failed ASSERT leaves only this
    // function, and the calling test goes on.
    ASSERT_EQ(g.size(), w.size());
    for (std::size_t i = 0; i < w.size(); ++i)
        EXPECT_EQ(g[i], w[i]) << "record " << i + 1;
}

// Two test items and one filler: five trials.
const std::string TestItems = "toip\ttoing\tlvog\t2.50\r\nplin\tpnin\tonset pn\t1\r\n";
const std::string Fillers = "vegr\tlem\t4\r\n";

// The fields of a trial as the record prints them, blanks included: a filler's value is " 4 ", a
// test item's "2.5".
struct Trial
{
    std::string word, item, kind, note, value;
};

struct WholeRun : ::testing::Test
{
    // Members are initialised in the order they are declared, so s must stay ahead of f and
    // subject, which are built from it.
    FakeStation s;
    Form1 &f = *s.form;
    FakeSubject subject {s};
    std::ostringstream expected;
    // Put before each expected record, with the leading blank of a printed number. A test with
    // another subject number must change it before calibrate().
    std::string subjectField = " 1";

    // Runs before the test body, so a test can still replace either file ahead of OnLoad.
    void SetUp() override
    {
        s.Put("testitems.txt", TestItems);
        s.Put("fillers.txt", Fillers);
    }

    // Turns a code of TrialOrder, filled once OnLoad has run, into the expected fields; positions
    // count from 1. Codes above 3000 are fillers, those above 1000 violating items, the rest
    // control items: 1002 gives "pnin" with item 2, while 2 gives "plin". The test for 3000 must
    // come first, as 3001 is above 1000 too.
    Trial trialAt(int position) const
    {
        const int c = f.TrialOrder[static_cast<std::size_t>(position)];
        if (c > 3000)
            return {"vegr", " " + std::to_string(c - 3000), "filler", "lem", " 4 "};
        if (c > 1000) {
            const int n = c - 1000;
            return {n == 1 ? "toing" : "pnin", " " + std::to_string(n), "violating stimulus",
                    n == 1 ? "lvog" : "onset pn", n == 1 ? "2.5" : "1"};
        }
        return {c == 1 ? "toip" : "plin", " " + std::to_string(c), "control stimulus",
                c == 1 ? "lvog" : "onset pn", c == 1 ? "2.5" : "1"};
    }

    // Runs calibration with plain answers and no rejections.
    void calibrate()
    {
        subject.pressUntilStep(7);
        for (int i = 0; i < 8; ++i) {
            subject.enter("100", 1);
            expected << subjectField << "\tcalibration line to no." << Stamp << " 1 \t " << i + 1
                     << "\treal length:\t "
                     << f.CalibrationLength[1][static_cast<std::size_t>(i + 1)]
                     << " \tsubj. length:\t 100\r\n";
        }
        // From here lines are drawn instead of numbers typed. At 20 twips to a unit, 2000 twips
        // make the 100 recorded, and this kind of record ends with a blank that the typed kind
        // lacks.
        subject.pressUntilStep(19);
        for (int i = 0; i < 8; ++i) {
            subject.draw(2000, 1);
            // The half second before the press is not in the record: the time kept is the 1 second
            // up to the line.
            subject.pressNext(0.5);
            expected << subjectField << "\tcalibration no. to line" << Stamp << " 1 \t " << i + 1
                     << "\treal length:\t "
                     << f.CalibrationLength[2][static_cast<std::size_t>(i + 1)]
                     << " \tsubj. length:\t 100 \r\n";
        }
    }

    // Lists the sound files in the order they were started, taking the third argument of each
    // start that has exactly three and passing over other starts.
    std::vector<std::string> played() const
    {
        std::vector<std::string> words;
        for (const auto &start : s.processes.starts)
            if (start.arguments.size() == 3)
                words.push_back(start.arguments[2]);
        return words;
    }
};
} // namespace

TEST_F(WholeRun, FromTheFirstPressToTheEnd)
{
    f.OnLoad();
    // Each test item gives a control and a violating trial, and the filler one: 2 * 2 + 1 = 5.
    ASSERT_EQ(f.TrialCount, 5);
    calibrate();
    ASSERT_EQ(f.StepNumber, -14);

    // First half, number mode: anchors, reference, texts.
    subject.pressUntilStep(-5);
    EXPECT_GE(s.clock.slept, 1.0) << "the wait after \"kip\"";
    EXPECT_EQ(s.lblPresentWord.shown, "fim");
    const char *practice1[] = {"fim", "psoop", "toing", "lvog"};
    for (int i = 0; i < 4; ++i) {
        if (i == 0) {
            // Refused answers do not restart the clock of the word: 0.5, then 0.5 + 0.25 = 0.75,
            // then 0.75 + 2 = 2.75 for the number accepted.
            subject.enter("", 0.5);
            expected << subjectField << "\tError" << Stamp << " 0.5 \tblank\r\n";
            subject.enter("twelve", 0.25);
            expected << subjectField << "\tError" << Stamp << " 0.75 \tnon-number entered\r\n";
            subject.enter("60", 2);
            expected << subjectField << "\ttraining phase 1" << Stamp
                     << " 2.75 \t\tfim\t\t\t\tnumber\t 60 \r\n";
            continue;
        }
        subject.enter("80", 1.5);
        expected << subjectField << "\ttraining phase 1" << Stamp << " 1.5 \t\t" << practice1[i]
                 << "\t\t\t\tnumber\t 80 \r\n";
    }
    ASSERT_EQ(f.StepNumber, -1);
    subject.pressNext(); // step 0: "poik" once more
    subject.pressNext(); // step 1: the first trial
    for (int k = 1; k <= 5; ++k) {
        const Trial t = trialAt(k);
        EXPECT_EQ(s.lblPresentWord.shown, t.word);
        // Each trial gets its own number, 101 to 105, so an answer recorded with the wrong trial
        // shows up.
        subject.enter(std::to_string(100 + k), 1.25);
        expected << subjectField << "\ttesting phase 1" << Stamp << " 1.25 \t" << t.item << '\t'
                 << t.word << '\t' << t.kind << '\t' << t.note << '\t' << t.value << "\tnumber\t "
                 << 100 + k << " \r\n";
    }
    EXPECT_EQ(
        s.lblInstructions.shown,
        "This completes the first half of the experiment.  Please get the experimenter at this time.");
    EXPECT_EQ(s.lblPresentWord.shown, "");
    EXPECT_EQ(f.Phase, "second set of data");
    EXPECT_EQ(f.StepNumber, -9);

    // Second half, line mode.
    subject.pressNext();
    EXPECT_EQ(f.StepNumber, -8);
    EXPECT_EQ(s.lblPresentWord.shown, "poik");
    subject.pressUntilStep(-5);
    const char *practice2[] = {"lem", "gzah", "toip", "vegr"};
    for (int i = 0; i < 4; ++i) {
        if (i == 1) {
            subject.pressNext(0.5);
            // The 1 equals the time of the line drawn for the word before; this word has no line
            // yet to take a time from.
            expected << subjectField << "\tError" << Stamp << " 1 \tnull line length\r\n";
        }
        subject.draw(3000, 1);
        subject.pressNext(0.25);
        // The rejected press took half a second of this word's time.
        expected << subjectField << "\ttraining phase 2" << Stamp << (i == 1 ? " 1.5 " : " 1 ")
                 << "\t\t" << practice2[i] << "\t\t\t\tline\t 150 \r\n";
    }
    subject.pressNext(); // step 0
    subject.pressNext(); // step 1
    for (int k = 1; k <= 5; ++k) {
        const Trial t = trialAt(k);
        EXPECT_EQ(s.lblPresentWord.shown, t.word);
        // Lengths differ by trial as well: for k = 3, 3000 twips at 20 to a unit are recorded as
        // 150.
        subject.draw(static_cast<float>(1000 * k), 0.5);
        subject.pressNext(0.25);
        expected << subjectField << "\ttesting phase 2" << Stamp << " 0.5 \t" << t.item << '\t'
                 << t.word << '\t' << t.kind << '\t' << t.note << '\t' << t.value << "\tline\t "
                 << 50 * k << " \r\n";
    }
    EXPECT_EQ(f.Phase, "terminate");
    EXPECT_EQ(s.lblInstructions.shown,
              "This is the end of the experiment.  Thank you for participating!\r\n\r\n"
              "Please notify the experimenter that you are done.");
    ExpectSameRecords(s.file("Results.txt"), expected.str());

    // The press after the end closes the file and ends the program; nothing more is written.
    const std::string final = s.file("Results.txt");
    subject.pressNext(3);
    EXPECT_TRUE(f.HasEnded());
    EXPECT_EQ(s.window.exitStatus, 0);
    EXPECT_TRUE(s.files.open.empty());
    EXPECT_EQ(s.file("Results.txt"), final);

    // Every word heard, in order: anchors, reference, practice, trials, in both halves.
    std::vector<std::string> want {"bzarshk", "kip",   "poik", "fim",
                                   "psoop",   "toing", "lvog", "poik"};
    for (int k = 1; k <= 5; ++k)
        want.push_back(trialAt(k).word);
    // The second half starts at the reference word, without the two anchors "bzarshk" and "kip".
    for (const char *w : {"poik", "lem", "gzah", "toip", "vegr", "poik"})
        want.push_back(w);
    for (int k = 1; k <= 5; ++k)
        want.push_back(trialAt(k).word);
    for (auto &w : want)
        w = "/lab/" + w + ".wav";
    EXPECT_EQ(played(), want);
}

TEST_F(WholeRun, ASecondRunInTheSameFolderIsTheNextSubjectAndBacksUpTheFile)
{
    // Must be in place before OnLoad, which takes the next subject number from it: 41 gives 42.
    s.Put("Results.txt", " 41\tError" + Stamp + " 1 \tblank\r\n");
    const std::string before = s.file("Results.txt");
    f.OnLoad();
    EXPECT_EQ(f.SubjectNumber, 42);
    // The name carries the date and time of the stamp, with hyphens in place of the slashes and
    // colons.
    EXPECT_EQ(s.file("BackupOfResults_12-20-2004_2-05-07 PM.txt"), before);
    subjectField = " 42";
    calibrate();
    const std::string all = s.file("Results.txt");
    // The old records must still open the file; only then does the substr below cut out exactly
    // what this run added.
    ASSERT_EQ(all.compare(0, before.size(), before), 0);
    ExpectSameRecords(all.substr(before.size()), expected.str());
}

TEST_F(WholeRun, OneTrialAndRejectionsOnTheLastStepOfEachPhase)
{
    // Replaces the files from SetUp: with no test items and one filler, step 1 is both the first
    // trial and the last.
    s.Put("testitems.txt", "");
    s.Put("fillers.txt", "gorp\tonly filler\t7\r\n");
    f.OnLoad();
    ASSERT_EQ(f.TrialCount, 1);
    calibrate();
    subject.pressUntilStep(-5);
    for (int i = 0; i < 4; ++i)
        subject.enter("50", 1);
    subject.pressNext();
    subject.pressNext();
    EXPECT_EQ(s.lblPresentWord.shown, "gorp");
    // Step 2 is the end step: a rejection there keeps the phase and the word.
    subject.enter("", 1);
    EXPECT_EQ(f.Phase, "first set of data");
    // The press had moved on to step 2, and the refusal sets the step back to 1, so the next
    // answer still belongs to "gorp".
    EXPECT_EQ(f.StepNumber, 1);
    EXPECT_EQ(s.lblPresentWord.shown, "gorp");
    subject.enter("70", 1);
    EXPECT_EQ(f.Phase, "second set of data");
    EXPECT_EQ(f.StepNumber, -9);

    subject.pressUntilStep(-5);
    for (int i = 0; i < 4; ++i) {
        subject.draw(500, 1);
        subject.pressNext();
    }
    subject.pressNext();
    subject.pressNext();
    subject.pressNext(1); // no line: rejected on the end step
    EXPECT_EQ(f.Phase, "second set of data");
    EXPECT_EQ(f.StepNumber, 1);
    // 800 twips at 20 to a unit are the 40 in the last record.
    subject.draw(800, 1);
    subject.pressNext();
    EXPECT_EQ(f.Phase, "terminate");
    const auto lines = RecordLines(s.file("Results.txt"));
    ASSERT_FALSE(lines.empty());
    // The rejected press came a second after the word; the line a second after that.
    EXPECT_EQ(lines.back(),
              " 1\ttesting phase 2" + Stamp
                  + " 2 \t 1\tgorp\tfiller\tonly filler\t 7 \tline\t 40 ");
}

TEST_F(WholeRun, AResponseOnStepZeroIsNeverRecorded)
{
    f.OnLoad();
    calibrate();
    subject.pressUntilStep(-5);
    for (int i = 0; i < 4; ++i)
        subject.enter("50", 1);
    subject.pressNext(); // step 0
    // Typed but not entered, so the press below is the first to meet the text in the box.
    subject.type("999");
    // Taken after the practice answers, so that any record added by the next press would make the
    // texts differ.
    const std::string before = s.file("Results.txt");
    subject.pressNext(); // step 1 takes no answer and empties the box
    EXPECT_EQ(s.file("Results.txt"), before);
    EXPECT_EQ(s.txtNumberBox.shown, "");
}
