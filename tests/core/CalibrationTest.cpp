/*
 * Plays a subject through the calibration phase on a simulated station and compares the screen and
 * Results.txt with expectations written out by hand. Eight lines are first answered with typed
 * numbers, steps 7 to 15, then eight numbers with drawn lines from step 19, and the last accepted
 * line hands over to the judgement phase. The subject's delays are given in seconds, so each
 * expected latency is a plain sum. The remaining tests stop at single steps to check what is
 * shown, enabled and recorded there.
 */
#include "FakeStation.h"
#include "FakeSubject.h"
#include "RecordLines.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {
// The same stamp is expected in each record although simulated seconds pass between them, which
// lets whole records be compared as text.
const std::string Stamp = "\t2:05:07 PM\t12/20/2004\t";

// The station must stay the first member: the form reference and the subject are both initialised
// from it, in declaration order.
struct Calibration : ::testing::Test
{
    FakeStation s;
    Form1 &f = *s.form;
    FakeSubject subject {s};
    void SetUp() override { f.OnLoad(); }
};
} // namespace

TEST(CalibrationTable, HoldsTheSameEightValuesInBothSets)
{
    FakeStation s;
    s.form->EstablishCalibrationLineLengths();
    const int expected[] = {200, 600, 400, 140, 340, 30, 10, 310};
    // Sets and items count from 1, so row 0 and the column after item 8 must still read zero.
    for (std::size_t set = 1; set <= 2; ++set)
        for (std::size_t item = 1; item <= 8; ++item)
            EXPECT_EQ(s.form->CalibrationLength[set][item], expected[item - 1]);
    EXPECT_EQ(s.form->CalibrationLength[0][1], 0);
    EXPECT_EQ(s.form->CalibrationLength[1][9], 0);
}

TEST_F(Calibration, AWholeCalibrationWritesItsSixteenRecordsAndTheRejections)
{
    subject.pressUntilStep(7);
    ASSERT_EQ(s.lblInstructions.shown,
              "Please enter a number for this line then click Next (or hit Enter).");

    // Line to number: typed answers, with a blank and a non-number rejected on the way.
    const struct
    {
        const char *typed;
        double seconds;
        // A positive number is recorded with a blank where the minus sign would stand, without
        // surrounding spaces or a leading zero: "0.5" becomes " .5" and "1e3" becomes " 1000".
        const char *recorded;
    } numbers[] = {{"180", 4.5, " 180"},   {"550", 2.25, " 550"}, {"2.5", 1.5, " 2.5"},
                   {" 150 ", 3, " 150"},   {"0.5", 1, " .5"},     {"-3", 2, "-3"},
                   {"1e3", 0.75, " 1000"}, {"310", 1.25, " 310"}};
    const int real[] = {200, 600, 400, 140, 340, 30, 10, 310};
    std::ostringstream expected;
    for (int i = 0; i < 8; ++i) {
        if (i == 1) {
            subject.enter("", 0.5);
            expected << " 1\tError" << Stamp << " 0.5 \tblank\r\n";
            subject.enter("1,500", 0.25);
            expected << " 1\tError" << Stamp << " 0.75 \tnon-number entered\r\n";
        }
        // A rejection does not restart the timing. The second item has already used 0.5 + 0.25 =
        // 0.75 seconds, so waiting another 1.5 gives the 2.25 in its record.
        subject.enter(numbers[i].typed, numbers[i].seconds - (i == 1 ? 0.75 : 0));
        expected << " 1\tcalibration line to no." << Stamp << ' ' << numbers[i].seconds << " \t "
                 << i + 1 << "\treal length:\t " << real[i] << " \tsubj. length:\t"
                 << numbers[i].recorded << "\r\n";
    }
    // Eight accepted answers lead from step 7 to 15; the two rejected ones add nothing to the
    // count.
    ASSERT_EQ(f.StepNumber, 15);

    subject.pressUntilStep(19);
    // Number to line: lines drawn, one press without a line, one item drawn twice.
    const struct
    {
        // Twenty twips make one line unit, so 4000 is recorded as 200 and 3870 as 193.5, fraction
        // included.
        float twips;
        double seconds;
        const char *recorded;
    } lines[]
        = {{4000, 6.25, " 200 "}, {3870, 2, " 193.5 "}, {8000, 1.5, " 400 "}, {2800, 1, " 140 "},
           {6800, 3.5, " 340 "},  {600, 1.25, " 30 "},  {200, 0.5, " 10 "},   {10, 2.5, " 0.5 "}};
    for (int i = 0; i < 8; ++i) {
        if (i == 2) {
            // The press comes after 1 second, yet the record is expected to carry 2, the latency
            // of the line drawn for the item before.
            subject.pressNext(1);
            expected << " 1\tError" << Stamp << " 2 \tnull line length\r\n";
            subject.draw(100, 0.5);
        }
        // The last drawing replaces the earlier one and sets the latency. For the third item that
        // is 1 + 0.5 + 0 = 1.5 seconds.
        subject.draw(lines[i].twips, lines[i].seconds - (i == 2 ? 1.5 : 0));
        // This half second is missing from the expected record, because the latency of a line ends
        // with the drawing and not with the press.
        subject.pressNext(0.5);
        expected << " 1\tcalibration no. to line" << Stamp << ' ' << lines[i].seconds << " \t "
                 << i + 1 << "\treal length:\t " << real[i] << " \tsubj. length:\t"
                 << lines[i].recorded << "\r\n";
    }

    const auto got = RecordLines(s.file("Results.txt"));
    const auto want = RecordLines(expected.str());
    // Sixteen answers and three rejections make 19 records. Stopping on a different count keeps
    // the loop below inside both lists.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << "record " << i + 1;

    // The same press that accepted the last line began the first judgement phase.
    EXPECT_EQ(f.Phase, "first set of data");
    EXPECT_EQ(f.StepNumber, -14);
    // Searching backwards from position 0 can match only at the start, so this checks how the text
    // begins.
    EXPECT_EQ(s.lblInstructions.shown.rfind("Thank you.\r\n\r\nNow that you understand", 0), 0u);
}

TEST_F(Calibration, StepThreeShowsOnlyItsLineNumberAndText)
{
    subject.pressUntilStep(3);
    EXPECT_EQ(s.lblInstructions.shown, "Click the Next button to continue.");
    EXPECT_EQ(s.lblInstructions.alignment, Alignment::Centre);
    ASSERT_EQ(s.Picture1.shapes.size(), 1u);
    // 200 units at 20 twips each.
    EXPECT_FLOAT_EQ(s.Picture1.shapes[0].x2 - s.Picture1.shapes[0].x1, 4000);
    EXPECT_EQ(s.txtNumberBox.shown, "200");
}

TEST_F(Calibration, StepFifteenLeavesNoLineAndNoNumber)
{
    subject.pressUntilStep(7);
    for (int i = 0; i < 8; ++i)
        subject.enter("100", 1);
    ASSERT_EQ(f.StepNumber, 15);
    ASSERT_EQ(s.Picture1.shapes.size(), 1u);
    // The line is still there as a shape, but with no length.
    EXPECT_EQ(s.Picture1.shapes[0].x2, s.Picture1.shapes[0].x1);
    EXPECT_EQ(s.txtNumberBox.shown, "");
    EXPECT_EQ(s.lblInstructions.shown.rfind(
                  "Thank you.\r\n\r\nNext, we ask you to draw the the lines", 0),
              0u);
    EXPECT_EQ(f.CalibrationIndex, 8);
}

TEST_F(Calibration, StepNineteenTakesTheReferenceAwayAndLocksTheNumberBox)
{
    subject.pressUntilStep(7);
    for (int i = 0; i < 8; ++i)
        subject.enter("100", 1);
    subject.pressUntilStep(18);
    ASSERT_EQ(s.Picture1.shapes.size(), 1u); // the reference line of step 16 stays
    EXPECT_EQ(s.txtNumberBox.shown, "100");
    subject.pressNext();
    EXPECT_TRUE(s.Picture1.shapes.empty());
    EXPECT_EQ(s.txtNumberBox.shown, "200");
    EXPECT_FALSE(s.txtNumberBox.enabled);
    EXPECT_TRUE(s.Picture1.enabled);
    EXPECT_EQ(s.lblInstructions.shown, "Please draw a line to match this number, then click Next.");
    EXPECT_EQ(f.CalibrationMode, "line");
    // The onset is reset as the number appears, so the first drawing is timed from this screen.
    EXPECT_EQ(f.OnsetTime, s.clock.now);
}

TEST_F(Calibration, ARejectedResponseChangesNothingButTheStep)
{
    subject.pressUntilStep(7);
    subject.enter("150", 1);
    const std::string line = "x2=" + std::to_string(s.Picture1.shapes.at(0).x2);
    const double onset = f.OnsetTime;
    const std::string before = s.file("Results.txt");
    subject.enter("abc", 2);
    // The press itself counts a step, so staying at 8 means the rejection took that step back.
    EXPECT_EQ(f.StepNumber, 8);
    EXPECT_EQ(f.CalibrationIndex, 2);
    EXPECT_EQ(f.OnsetTime, onset);
    EXPECT_EQ("x2=" + std::to_string(s.Picture1.shapes.at(0).x2), line);
    const std::string after = s.file("Results.txt");
    // The old contents must be an unchanged beginning of the new ones, with exactly one record
    // added behind them.
    ASSERT_EQ(after.compare(0, before.size(), before), 0);
    EXPECT_EQ(RecordLines(after.substr(before.size())).size(), 1u);
    EXPECT_NE(after.find("non-number entered"), std::string::npos);
    // Its latency, and that of the accepted answer, still count from the item's onset.
    subject.enter("610", 1);
    // The rejected answer came after 2 seconds and this one 1 second later, which gives the
    // latency 3.
    EXPECT_NE(s.file("Results.txt").find(" 3 \t 2\treal length:\t 600 \tsubj. length:\t 610"),
              std::string::npos);
}

TEST_F(Calibration, StepsOutsideTheScriptChangeNothing)
{
    // Eight accepted lines counted on from step 19 give 27, so 28 lies just past the script, while
    // 0 and -1 lie before its first step.
    for (int step : {0, 28, -1}) {
        SCOPED_TRACE(step);
        f.StepNumber = step;
        const std::string text = s.lblInstructions.shown;
        // Called directly, because a press of Next would count a step first.
        f.Calibrate();
        EXPECT_EQ(s.lblInstructions.shown, text);
        EXPECT_EQ(f.StepNumber, step);
    }
}
