/*
 * Checks the small display routines one at a time: instructions, the number box, the word, the
 * reference bar and the response boxes. The form is never loaded; each test puts the fake controls
 * into a state, often the opposite of the one expected, calls one routine and reads the controls
 * back. This way a control that was merely left alone cannot pass for one that was set.
 */
#include "FakeStation.h"

#include <gtest/gtest.h>
#include <string>

namespace {
// Passed in place of a number to ask for an empty box. The neighbouring value -9999999 is still
// shown as a number, and a float holds both exactly.
constexpr float NoNumber = -10000000.0f;

struct DisplayPrimitives : ::testing::Test
{
    FakeStation s;
    Form1 &f = *s.form;
    // Set by hand since OnLoad does not run here; the bar lengths below depend on it.
    void SetUp() override { f.TwipsPerUnit = 20; }
};
} // namespace

TEST_F(DisplayPrimitives, InstructionsAreCentredBelowOneHundredCharacters)
{
    const struct
    {
        std::size_t length;
        Alignment alignment;
    } cases[] = {{0, Alignment::Centre},
                 {99, Alignment::Centre},
                 {100, Alignment::Left},
                 {400, Alignment::Left}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'a');
        const int before = s.window.repaints;
        f.PostInstructions(text);
        EXPECT_EQ(s.lblInstructions.alignment, c.alignment);
        EXPECT_EQ(s.lblInstructions.shown, text);
        // The new text has to be painted during the call, not at some later time.
        EXPECT_GT(s.window.repaints, before);
    }
}

TEST_F(DisplayPrimitives, LineBreaksCountAsCharacters)
{
    // 97 letters and one line break make 99 characters: centred; one more letter is not.
    f.PostInstructions(std::string(97, 'a') + "\r\n");
    EXPECT_EQ(s.lblInstructions.alignment, Alignment::Centre);
    // 98 letters and the two characters of the line break make 100, the first length that is
    // aligned left.
    f.PostInstructions(std::string(98, 'a') + "\r\n");
    EXPECT_EQ(s.lblInstructions.alignment, Alignment::Left);
}

TEST_F(DisplayPrimitives, NoNumberEmptiesEnablesAndFocusesTheBox)
{
    s.txtNumberBox.shown = "42";
    s.txtNumberBox.enabled = false;
    s.focused = nullptr;
    f.PostANumber(NoNumber);
    EXPECT_EQ(s.txtNumberBox.shown, "");
    EXPECT_TRUE(s.txtNumberBox.enabled);
    EXPECT_EQ(s.focused, &s.txtNumberBox);
}

TEST_F(DisplayPrimitives, NumbersAreShownInPlainDigitsAndLeaveTheBoxAsItWas)
{
    const struct
    {
        float number;
        const char *shown;
    } cases[] = {{100, "100"}, {310, "310"}, {-3, "-3"}, {0.5f, ".5"}, {-9999999, "-9999999"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        // Unlike the empty-box request, showing a number must neither enable the box nor move the
        // focus to it.
        s.txtNumberBox.enabled = false;
        s.focused = nullptr;
        f.PostANumber(c.number);
        EXPECT_EQ(s.txtNumberBox.shown, c.shown);
        EXPECT_FALSE(s.txtNumberBox.enabled);
        EXPECT_EQ(s.focused, nullptr);
    }
}

TEST_F(DisplayPrimitives, WordsAreShownAsGiven)
{
    f.PostBlick("toing ");
    EXPECT_EQ(s.lblPresentWord.shown, "toing ");
    f.PostBlick("");
    EXPECT_EQ(s.lblPresentWord.shown, "");
}

TEST_F(DisplayPrimitives, ReferenceBarStartsAtHalfTheBoxHeight)
{
    const struct
    {
        std::int32_t units;
        float x2;
    } cases[] = {{100, 3267.5f}, {600, 13267.5f}, {0, 1267.5f}, {2000, 41267.5f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.units);
        // A leftover shape shows that drawing clears the box first; otherwise two shapes would
        // remain.
        s.Picture1.shapes = {{false, 1, 2, 3, 4}};
        f.DrawALine(c.units);
        ASSERT_EQ(s.Picture1.shapes.size(), 1u);
        const auto &bar = s.Picture1.shapes[0];
        EXPECT_TRUE(bar.isBox);
        EXPECT_FLOAT_EQ(bar.x1, 1267.5f);
        EXPECT_FLOAT_EQ(bar.y1, 1267.5f);
        // The end is the fixed start plus 20 twips a unit: for 100 units, 1267.5 + 2000 = 3267.5.
        EXPECT_FLOAT_EQ(bar.x2, c.x2);
        EXPECT_FLOAT_EQ(bar.y2, 1272.5f);
        // The length is kept in line units, not twips, even when the bar runs off the box.
        EXPECT_EQ(f.LineLength, static_cast<float>(c.units));
    }
}

TEST_F(DisplayPrimitives, PreparingForALineEmptiesBothBoxesAndEnablesOnlyTheDrawingBox)
{
    f.LineLength = 1000;
    s.Picture1.shapes = {{false, 1, 2, 3, 4}};
    s.txtNumberBox.shown = "7";
    s.Picture1.enabled = false;
    f.PrepareTheResponseBoxes("line");
    EXPECT_TRUE(s.Picture1.shapes.empty());
    // The kept length must go together with the picture, or the previous line could count as the
    // answer to the next item.
    EXPECT_EQ(f.LineLength, 0);
    EXPECT_EQ(s.txtNumberBox.shown, "");
    EXPECT_FALSE(s.txtNumberBox.enabled);
    EXPECT_TRUE(s.Picture1.enabled);
    EXPECT_EQ(s.focused, &s.Picture1);
}

TEST_F(DisplayPrimitives, PreparingForANumberDisablesTheDrawingBox)
{
    f.PrepareTheResponseBoxes("number");
    EXPECT_FALSE(s.Picture1.enabled);
    EXPECT_TRUE(s.txtNumberBox.enabled);
    EXPECT_EQ(s.focused, &s.txtNumberBox);
}

TEST_F(DisplayPrimitives, AnUnknownModeOnlyEmptiesTheBoxes)
{
    s.Picture1.enabled = false;
    s.txtNumberBox.enabled = false;
    s.txtNumberBox.shown = "9";
    // Modes are matched by exact case, so "Line" is not "line". The number box ends up empty,
    // enabled and focused, just as after a request for no number, while the drawing box stays
    // disabled and no message appears.
    f.PrepareTheResponseBoxes("Line");
    EXPECT_FALSE(s.Picture1.enabled);
    EXPECT_TRUE(s.txtNumberBox.enabled);
    EXPECT_EQ(s.txtNumberBox.shown, "");
    EXPECT_EQ(s.focused, &s.txtNumberBox);
    EXPECT_TRUE(s.messageBox.shown.empty());
}
