/*
 * Checks how the form judges an answer, and in which order it then writes, shows and resets. A
 * rejected answer leaves an error record, one message and a step number lowered by one; an
 * accepted one leaves nothing behind. The fixture's message callback notes the file and the box at
 * the moment each message appears, which is what makes the order testable. The last test covers
 * mode names that the reading routines do not know.
 */
#include "FakeStation.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// Counts the records of Results.txt.
int RecordCount(const std::string &contents)
{
    int n = 0;
    for (std::size_t i = 0; (i = contents.find("\r\n", i)) != std::string::npos; i += 2)
        ++n;
    return n;
}

struct ResponseValidation : ::testing::Test
{
    FakeStation s;
    Form1 &f = *s.form;
    // What the subject saw when each message came up.
    struct Seen
    {
        std::string message;
        int records;
        std::string box;
    };
    std::vector<Seen> seen;

    void SetUp() override
    {
        f.OnLoad();
        // Stands for a press that has already moved from step 7 to 8; a rejection is then seen as
        // a return to 7.
        f.StepNumber = 8;
        f.NextLatency = 1.25f;
        f.DrawLatency = 2.5f;
        s.messageBox.onShow = [this](const std::string &text) {
            seen.push_back({text, RecordCount(s.file("Results.txt")), s.txtNumberBox.shown});
            // Takes the focus away, so that a later check proves that the form set it again after
            // the message.
            s.focused = nullptr;
        };
    }
    // Takes the text between the last two line ends, or from the start when there is a single
    // record. In "ab\r\ncd\r\n" end is 6 and start is 2, so it returns the 2 characters from
    // position 4, "cd".
    std::string lastRecord()
    {
        const std::string all = s.file("Results.txt");
        const auto end = all.rfind("\r\n");
        const auto start = all.rfind("\r\n", end - 1);
        return all.substr(start == std::string::npos ? 0 : start + 2,
                          end - (start == std::string::npos ? 0 : start + 2));
    }
};
} // namespace

TEST_F(ResponseValidation, AnEmptyBoxIsRecordedBeforeTheMessage)
{
    s.txtNumberBox.shown = "";
    EXPECT_FALSE(f.ResponseOK("number"));
    EXPECT_EQ(f.StepNumber, 7);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, "Please try again.");
    // One record at the time of the message means that the record came first; the two other kinds
    // of rejection have 0 here.
    EXPECT_EQ(seen[0].records, 1);
    EXPECT_EQ(lastRecord(), " 1\tError\t2:05:07 PM\t12/20/2004\t 1.25 \tblank");
    // The focus comes back to the box after the message.
    EXPECT_EQ(s.focused, &s.txtNumberBox);
}

TEST_F(ResponseValidation, ANonNumberIsClearedThenShownThenRecorded)
{
    s.txtNumberBox.shown = "abc";
    EXPECT_FALSE(f.ResponseOK("number"));
    EXPECT_EQ(f.StepNumber, 7);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, "Please enter a number in the box.");
    EXPECT_EQ(seen[0].box, "");
    EXPECT_EQ(seen[0].records, 0);
    EXPECT_EQ(lastRecord(), " 1\tError\t2:05:07 PM\t12/20/2004\t 1.25 \tnon-number entered");
    EXPECT_EQ(s.txtNumberBox.shown, "");
}

TEST_F(ResponseValidation, NoLineIsShownThenRecordedWithTheLastRelease)
{
    f.LineLength = 0;
    EXPECT_FALSE(f.ResponseOK("line"));
    EXPECT_EQ(f.StepNumber, 7);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, "Please try again.");
    EXPECT_EQ(seen[0].records, 0);
    EXPECT_EQ(lastRecord(), " 1\tError\t2:05:07 PM\t12/20/2004\t 2.5 \tnull line length");
}

// The checks apply to "number" and "line" as spelled here, so "Line" with length 0 and an empty
// mode pass as well.
TEST_F(ResponseValidation, AcceptedResponsesWriteNothing)
{
    const struct
    {
        const char *mode;
        const char *typed;
        float lineLength;
    } cases[]
        = {{"number", "42", 0}, {"number", " 42 ", 0}, {"number", "1e3", 0}, {"line", "", 0.5f},
           {"line", "", 1000},  {"Line", "", 0},       {"", "", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + "/" + c.typed);
        s.txtNumberBox.shown = c.typed;
        f.LineLength = c.lineLength;
        EXPECT_TRUE(f.ResponseOK(c.mode));
        EXPECT_EQ(f.StepNumber, 8);
    }
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(s.file("Results.txt"), "");
}

TEST_F(ResponseValidation, ResponsesAreReadByMode)
{
    s.txtNumberBox.shown = " 42 ";
    EXPECT_EQ(f.Response("number"), 42);
    s.txtNumberBox.shown = "1e3";
    EXPECT_EQ(f.Response("number"), 1000);
    f.TwipsPerUnit = 20;
    f.LineLength = 1000;
    EXPECT_EQ(f.Response("line"), 50);
    EXPECT_EQ(f.ChooseTimeElapsed("line"), 2.5f);
    EXPECT_EQ(f.ChooseTimeElapsed("number"), 1.25f);
    EXPECT_EQ(f.Choice("line", "L", "N"), "L");
    EXPECT_EQ(f.Choice("number", "L", "N"), "N");
}

// Each press raises the step from 7 to 8 and its rejection takes it back, so after two presses it
// is 7 again with two error records written.
TEST_F(ResponseValidation, TwoRejectionsInARowAreUndoneByTheirTwoPresses)
{
    f.Phase = "calibrate";
    f.CalibrationMode = "number";
    f.StepNumber = 7;
    f.OnNextClick(); // empty box: rejected
    f.OnNextClick(); // still empty: rejected again
    EXPECT_EQ(f.StepNumber, 7);
    EXPECT_EQ(RecordCount(s.file("Results.txt")), 2);
}

// Unlike ResponseOK, these routines end the program on an unknown mode; the match is exact, so
// "Number" and "lines" are refused.
TEST(BadModes, EndTheProgramWithTheRoutinesMessage)
{
    const struct
    {
        const char *message;
        void (*call)(Form1 &);
    } cases[] = {
        {"Error in module Choice.", [](Form1 &f) { f.Choice("", "a", "b"); }},
        {"Error in module Choose Time Elapsed", [](Form1 &f) { f.ChooseTimeElapsed("Number"); }},
        {"Error in module Response", [](Form1 &f) { f.Response("lines"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // A new station for each case, since the program of the previous one has ended.
        FakeStation s;
        s.form->OnLoad();
        Form1 &f = *s.form;
        EXPECT_THROW(c.call(f), ProgramEnded);
        ASSERT_EQ(s.messageBox.shown.size(), 1u);
        EXPECT_EQ(s.messageBox.shown[0], c.message);
        EXPECT_TRUE(f.HasEnded());
        EXPECT_NE(s.window.exitStatus, 0);
        EXPECT_TRUE(s.files.open.empty());
    }
}
