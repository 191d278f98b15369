#include "FakeStation.h"
#include "FakeSubject.h"
#include "RecordLines.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
struct Dispatcher : ::testing::Test
{
    FakeStation s;
    Form1 &f = *s.form;
    FakeSubject subject {s};
};
} // namespace

TEST_F(Dispatcher, EveryPressIsTimedFromTheOnsetAndCounted)
{
    f.OnLoad();
    f.OnsetTime = s.clock.now;
    subject.pressNext(2.5);
    EXPECT_EQ(f.StepNumber, 1);
    EXPECT_FLOAT_EQ(f.NextLatency, 2.5f);
    // The first calibration screen is up.
    EXPECT_EQ(s.lblInstructions.shown.rfind("We're going to show you", 0), 0u);
}

TEST_F(Dispatcher, APhaseThatMatchesNothingOnlyTimesAndCountsThePress)
{
    f.OnLoad();
    f.Phase = "Calibrate";
    const std::string before = s.lblInstructions.shown;
    subject.pressNext(1);
    EXPECT_EQ(f.StepNumber, 1);
    EXPECT_EQ(s.lblInstructions.shown, before);
    EXPECT_FALSE(f.HasEnded());
}

TEST_F(Dispatcher, EnterInTheNumberBoxIsAPressOfNextAndLeavesNoCharacter)
{
    f.OnLoad();
    f.OnsetTime = s.clock.now;
    subject.wait(0.75);
    EXPECT_TRUE(f.OnNumberBoxKey(13));
    EXPECT_EQ(f.StepNumber, 1);
    EXPECT_FLOAT_EQ(f.NextLatency, 0.75f);
    // Other keys reach the box untouched and press nothing.
    EXPECT_FALSE(f.OnNumberBoxKey('7'));
    EXPECT_EQ(f.StepNumber, 1);

    std::int16_t key = 13;
    f.txtNumberBox_KeyPress(key);
    EXPECT_EQ(key, 0);
    key = 'a';
    f.txtNumberBox_KeyPress(key);
    EXPECT_EQ(key, 'a');
}

TEST_F(Dispatcher, ThePressAfterTerminateClosesTheFilesAndEnds)
{
    f.OnLoad();
    f.Phase = "terminate";
    const std::string before = s.file("Results.txt");
    subject.pressNext();
    EXPECT_TRUE(f.HasEnded());
    EXPECT_TRUE(s.window.ended);
    EXPECT_EQ(s.window.exitStatus, 0);
    EXPECT_TRUE(s.files.open.empty());
    EXPECT_EQ(s.file("Results.txt"), before);
    // Nothing reaches the experiment after the end.
    subject.pressNext();
    EXPECT_EQ(f.StepNumber, 1);
}

TEST_F(Dispatcher, ExitEndsAtOnceAndKeepsEveryRecordWritten)
{
    f.OnLoad();
    subject.pressUntilStep(7);
    subject.enter("150", 1);
    ASSERT_EQ(f.StepNumber, 8);
    const std::string written = s.file("Results.txt");
    ASSERT_FALSE(written.empty());
    subject.type("99");
    f.OnExitClick();
    EXPECT_TRUE(f.HasEnded());
    EXPECT_EQ(s.window.exitStatus, 0);
    EXPECT_TRUE(s.files.open.empty());
    EXPECT_EQ(s.file("Results.txt"), written);
    EXPECT_TRUE(s.messageBox.shown.empty());
}

TEST_F(Dispatcher, ClosingTheWindowEndsLikeExit)
{
    f.OnLoad();
    f.OnWindowClose();
    EXPECT_TRUE(f.HasEnded());
    EXPECT_EQ(s.window.exitStatus, 0);
}

TEST_F(Dispatcher, AFatalMessageStopsTheStepAtOnce)
{
    f.OnLoad();
    f.Phase = "first set of data";
    f.FirstTaskMode = "Line";
    f.StepNumber = -10;
    s.lblPresentWord.shown = "kip";
    subject.pressNext();
    ASSERT_EQ(s.messageBox.shown.size(), 1u);
    EXPECT_EQ(s.messageBox.shown[0], "Error in module Choice.");
    EXPECT_TRUE(f.HasEnded());
    EXPECT_NE(s.window.exitStatus, 0);
    // Nothing of step -9 that follows the failed choice ran.
    EXPECT_EQ(s.lblPresentWord.shown, "kip");
    EXPECT_TRUE(s.files.open.empty());
}

TEST_F(Dispatcher, PressesDuringAStepWaitTheirTurn)
{
    f.OnLoad();
    subject.pressUntilStep(7);
    // While the rejection message is open the subject presses Next twice more; each press is
    // its own step after the first one has finished.
    int open = 0;
    std::vector<int> boxesOpenAtEachMessage;
    s.messageBox.onShow = [&](const std::string &) {
        boxesOpenAtEachMessage.push_back(++open);
        if (boxesOpenAtEachMessage.size() == 1) {
            s.txtNumberBox.shown = "";
            f.OnNextClick();
            f.OnNextClick();
        }
        --open;
    };
    const std::size_t before = RecordLines(s.file("Results.txt")).size();
    subject.type("abc");
    subject.pressNext();
    // The first press rejected "abc", the two queued ones each found an empty box.
    EXPECT_EQ(f.StepNumber, 7);
    EXPECT_EQ(s.messageBox.shown.size(), 3u);
    // Each message came up after the one before was answered, and the records of the three
    // presses follow one another in the order of the presses.
    EXPECT_EQ(boxesOpenAtEachMessage, (std::vector<int> {1, 1, 1}));
    const auto records = RecordLines(s.file("Results.txt"));
    std::vector<std::string> reasons;
    for (std::size_t i = before; i < records.size(); ++i)
        reasons.push_back(records[i].substr(records[i].rfind('\t') + 1));
    EXPECT_EQ(reasons, (std::vector<std::string> {"non-number entered", "blank", "blank"}));
}

// Keys typed while a step is still running (a message box is open) are handled after it. The
// window learns at once whether the key reaches the box: only Enter is held back.
TEST_F(Dispatcher, KeysTypedDuringAStepWaitTheirTurn)
{
    f.OnLoad();
    subject.pressUntilStep(7);
    int open = 0;
    std::vector<int> boxesOpenAtEachMessage;
    s.messageBox.onShow = [&](const std::string &) {
        boxesOpenAtEachMessage.push_back(++open);
        if (boxesOpenAtEachMessage.size() == 1) {
            s.txtNumberBox.shown = "";
            EXPECT_FALSE(f.OnNumberBoxKey('7'));
            EXPECT_TRUE(f.OnNumberBoxKey(13));
        }
        --open;
    };
    subject.type("abc");
    subject.pressNext();
    // "abc" was rejected; the key waited, then the Enter found an empty box, a step of its own.
    EXPECT_EQ(f.StepNumber, 7);
    ASSERT_EQ(s.messageBox.shown.size(), 2u);
    EXPECT_EQ(s.messageBox.shown[0], "Please enter a number in the box.");
    EXPECT_EQ(s.messageBox.shown[1], "Please try again.");
    EXPECT_EQ(boxesOpenAtEachMessage, (std::vector<int> {1, 1}));
}

// Exit and the title-bar close, like every other event, come after the step that is running: the
// step finishes, its record included, and then the program ends. Nothing queued after them runs.
TEST_F(Dispatcher, ExitDuringAStepEndsTheProgramOnceTheStepIsDone)
{
    const struct
    {
        const char *name;
        void (Form1::*end)();
    } cases[] = {{"Exit", &Form1::OnExitClick}, {"the title-bar close", &Form1::OnWindowClose}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeStation t;
        Form1 &g = *t.form;
        FakeSubject who {t};
        g.OnLoad();
        who.pressUntilStep(7);
        const std::string before = t.file("Results.txt");
        t.messageBox.onShow = [&](const std::string &) {
            (g.*c.end)();
            EXPECT_FALSE(g.HasEnded()) << "ended inside the running step";
            g.OnNextClick();
        };
        who.type("abc");
        who.pressNext();
        EXPECT_TRUE(g.HasEnded());
        EXPECT_EQ(t.window.exitStatus, 0);
        EXPECT_TRUE(t.files.open.empty());
        // The rejected response's record was written before the end; the Next after the end
        // never ran.
        const std::string records = t.file("Results.txt");
        ASSERT_GT(records.size(), before.size());
        EXPECT_NE(records.find("\tnon-number entered\r\n", before.size()), std::string::npos);
        EXPECT_EQ(g.StepNumber, 7);
        EXPECT_EQ(t.messageBox.shown.size(), 1u);
    }
}

TEST(ClockAcrossMidnight, LatenciesStayPositiveAndTrueToTheMicrosecond)
{
    const double onsets[] = {86399.9995, 1e6 + 0.123456, 3.5e7};
    for (double onset : onsets) {
        SCOPED_TRACE(onset);
        FakeStation s;
        Form1 &f = *s.form;
        f.OnLoad();
        f.OnsetTime = onset;
        s.clock.now = onset + 0.001234;
        f.OnNextClick();
        EXPECT_GT(f.NextLatency, 0);
        EXPECT_NEAR(f.NextLatency, 0.001234, 1e-6);
    }
}
