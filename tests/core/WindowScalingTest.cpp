#include "FakeStation.h"
#include "FakeSubject.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace {
struct ScreenCase
{
    float screenHeight;
    float twipsPerUnit;
    float pictureWidth;
    float pictureHeight;
    float bigFont;
    float smallFont;
};

class WindowScaling : public ::testing::TestWithParam<ScreenCase>
{
};
} // namespace

TEST_P(WindowScaling, ScalesControlsFontsAndTheLineUnit)
{
    const ScreenCase c = GetParam();
    FakeStation s;
    s.window.screenH = c.screenHeight;
    s.form->OnLoad();
    const Form1 &f = *s.form;
    EXPECT_FLOAT_EQ(f.TwipsPerUnit, c.twipsPerUnit);
    EXPECT_NEAR(s.Picture1.place.width, c.pictureWidth, 0.002);
    EXPECT_NEAR(s.Picture1.place.height, c.pictureHeight, 0.002);
    EXPECT_EQ(s.lblPresentWord.font, c.bigFont);
    EXPECT_EQ(s.txtNumberBox.font, c.bigFont);
    EXPECT_EQ(s.cmdNext.font, c.smallFont);
    EXPECT_EQ(s.lblInstructions.font, c.smallFont);
    // The Exit button never moves.
    EXPECT_EQ(s.cmdExit.place.left, 16200);
    EXPECT_EQ(s.cmdExit.place.width, 1575);
    // The window lies on the screen, centred at its size, whatever the scaling did.
    const Geometry outer = s.window.outer;
    const float expectedHeight = c.screenHeight < 15750 ? c.screenHeight : 13335;
    EXPECT_FLOAT_EQ(outer.height, expectedHeight);
    EXPECT_FLOAT_EQ(outer.top, (c.screenHeight - expectedHeight) / 2);
    EXPECT_GE(outer.top, 0);
    EXPECT_LE(outer.top + outer.height, c.screenHeight);
}

INSTANTIATE_TEST_SUITE_P(
    ScreenHeights, WindowScaling,
    ::testing::Values(ScreenCase {16200, 20, 14415, 2535, 24, 13.5f},
                      ScreenCase {15750, 20, 14415, 2535, 24, 13.5f},
                      ScreenCase {15360, 23.037121f, 16604.006f, 2919.955f, 27, 15},
                      ScreenCase {13335, 20, 14415, 2535, 24, 13},
                      ScreenCase {12000, 17.997749f, 12971.878f, 2281.215f, 21, 12},
                      ScreenCase {11520, 17.277840f, 12453.004f, 2189.966f, 20, 11}),
    [](const ::testing::TestParamInfo<ScreenCase> &info) {
        return std::to_string(static_cast<int>(info.param.screenHeight)) + "twips";
    });

TEST(WindowScalingEdge, OneTwipBelowTheThresholdScales)
{
    FakeStation s;
    s.window.screenH = 15749;
    s.form->OnLoad();
    EXPECT_NEAR(s.form->TwipsPerUnit, 20 * 15749.0 / 13335.0, 1e-4);
}

TEST(WindowScalingEdge, TheReferenceBarKeepsItsShareOfTheBox)
{
    FakeStation s;
    s.window.screenH = 11520;
    s.form->OnLoad();
    s.form->DrawALine(100);
    const auto &bar = s.Picture1.shapes.back();
    const float h = s.Picture1.place.height;
    EXPECT_FLOAT_EQ(bar.x1, h / 2);
    EXPECT_NEAR((bar.x2 - bar.x1) / s.Picture1.place.width, 2000.0 / 14415.0, 1e-6);
}

// Once shown, the window knows the frame the desktop really draws, and its outer size is its
// client area and that frame: the experiment places it again by it. The whole window, title bar
// included, is as high as a short screen and lies on it; at the design size it is centred as it
// stands, its client area untouched. Twips at 96 dots per inch: 15 to a pixel.
TEST(WindowInItsFrame, IsPlacedAgainByTheFrameTheDesktopDraws)
{
    const struct
    {
        const char *name;
        float screenWidth, screenHeight;
        // The frame around the client area: its width and its height (title bar included).
        float frameWidth, frameHeight;
    } cases[] = {
        {"1024 x 768, a frame of 10 x 34 pixels", 15360, 11520, 150, 510},
        {"1024 x 768, a title bar of 37 pixels alone", 15360, 11520, 0, 555},
        {"1024 x 768, no frame", 15360, 11520, 0, 0},
        {"1600 x 1200, a frame of 10 x 34 pixels", 24000, 18000, 150, 510},
        {"1600 x 1200, a frame of 2 x 21 pixels", 24000, 18000, 30, 315},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeStation s;
        s.window.screenW = c.screenWidth;
        s.window.screenH = c.screenHeight;
        s.form->OnLoad();
        // The client area as start-up made it, within the frame it was laid out with.
        const Geometry laidOut = s.window.outer;
        const float clientWidth = laidOut.width - 120;
        const float clientHeight = laidOut.height - 405;
        // The window now counts with the frame it measured.
        s.window.outer
            = {laidOut.left, laidOut.top, clientWidth + c.frameWidth, clientHeight + c.frameHeight};
        s.form->OnFrameKnown();

        const Geometry outer = s.window.outer;
        if (c.screenHeight < 15750) {
            EXPECT_FLOAT_EQ(outer.height, c.screenHeight);
            EXPECT_FLOAT_EQ(outer.top, 0);
        } else {
            EXPECT_FLOAT_EQ(outer.height, 12930 + c.frameHeight);
            EXPECT_FLOAT_EQ(outer.width, 15105 + c.frameWidth);
            EXPECT_FLOAT_EQ(outer.top, (c.screenHeight - outer.height) / 2);
        }
        EXPECT_FLOAT_EQ(outer.width, clientWidth + c.frameWidth);
        EXPECT_FLOAT_EQ(outer.left, (c.screenWidth - outer.width) / 2);
        // Nothing else is scaled again.
        EXPECT_FLOAT_EQ(s.Picture1.place.width, c.screenHeight < 15750 ? 12453.004f : 14415);
    }
}

namespace {
void ExpectSameLayout(const FakeStation &a, const FakeStation &b)
{
    EXPECT_FLOAT_EQ(a.form->TwipsPerUnit, b.form->TwipsPerUnit);
    for (const auto &[x, y] : {std::pair {a.window.outer, b.window.outer},
                               {a.lblPresentWord.place, b.lblPresentWord.place},
                               {a.Picture1.place, b.Picture1.place},
                               {a.txtNumberBox.place, b.txtNumberBox.place},
                               {a.cmdNext.place, b.cmdNext.place},
                               {a.lblInstructions.place, b.lblInstructions.place},
                               {a.cmdExit.place, b.cmdExit.place}}) {
        EXPECT_FLOAT_EQ(x.left, y.left);
        EXPECT_FLOAT_EQ(x.top, y.top);
        EXPECT_FLOAT_EQ(x.width, y.width);
        EXPECT_FLOAT_EQ(x.height, y.height);
    }
    EXPECT_EQ(a.lblPresentWord.font, b.lblPresentWord.font);
    EXPECT_EQ(a.txtNumberBox.font, b.txtNumberBox.font);
    EXPECT_EQ(a.cmdNext.font, b.cmdNext.font);
    EXPECT_EQ(a.lblInstructions.font, b.lblInstructions.font);
}
} // namespace

// A page zoomed or resized in the middle of a run: the window is laid out as start-up would lay
// it out on the new screen, and a line drawn before keeps its length in units; a line whose drag
// goes on across the change is measured in the new unit from where it starts on the screen.
TEST(WindowLaidOutAgain, AsStartUpLaysItOutWithTheLineKeptInUnits)
{
    const struct
    {
        const char *name;
        float screenWidth, screenHeight, newWidth, newHeight;
        bool acrossTheDrag;
    } cases[] = {
        {"1600 x 1200 zoomed to 125 %", 24000, 18000, 19200, 14400, false},
        {"1024 x 768 zoomed to 80 %", 15360, 11520, 19200, 14400, false},
        {"1024 x 768 made lower", 15360, 11520, 15360, 9000, false},
        {"1600 x 1200 made higher", 24000, 18000, 24000, 20000, false},
        {"1024 x 768 zoomed to 150 % in the middle of a drag", 15360, 11520, 10240, 7680, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeStation s;
        s.window.screenW = c.screenWidth;
        s.window.screenH = c.screenHeight;
        s.form->OnLoad();
        Form1 &f = *s.form;
        const float unitBefore = f.TwipsPerUnit;
        // 150 units from the press at (300, 1000), in four moves.
        f.OnPictureMouseDown(1, 0, 300, 1000);
        for (int i = 1; i <= 4; ++i)
            f.OnPictureMouseMove(
                1, 0,
                300 + 150 * unitBefore * (c.acrossTheDrag ? 0.5f : 1) * static_cast<float>(i) / 4,
                1000);
        if (!c.acrossTheDrag)
            f.OnPictureMouseUp(1, 0, 300 + 150 * unitBefore, 1000);

        s.window.screenW = c.newWidth;
        s.window.screenH = c.newHeight;
        float grown = 0;
        f.OnScreenChanged([&] {
            s.PutAtDesign();
            grown = f.LayOutAgain();
        });
        FakeStation fresh;
        fresh.window.screenW = c.newWidth;
        fresh.window.screenH = c.newHeight;
        fresh.form->OnLoad();
        ExpectSameLayout(s, fresh);
        EXPECT_FLOAT_EQ(grown, f.TwipsPerUnit / unitBefore);
        if (c.acrossTheDrag) {
            // The other half, in the new unit, from the start the screen shows now.
            const float startX = 300 * grown;
            f.OnPictureMouseMove(1, 0, startX + 150 * f.TwipsPerUnit, 1000 * grown);
            f.OnPictureMouseUp(1, 0, startX + 150 * f.TwipsPerUnit, 1000 * grown);
        }
        EXPECT_NEAR(f.Response("line"), 150, 1e-3);
    }
}

// The window is laid out again between steps, never in the middle of one: a change of the screen
// while a message box is open waits until the step that opened it is over.
TEST(WindowLaidOutAgain, AfterTheStepThatIsRunning)
{
    FakeStation s;
    FakeSubject subject {s};
    s.window.screenH = 18000;
    s.form->OnLoad();
    Form1 &f = *s.form;
    subject.pressUntilStep(7);
    float unitInTheBox = 0;
    s.messageBox.onShow = [&](const std::string &) {
        s.window.screenH = 11520;
        f.OnScreenChanged([&] {
            s.PutAtDesign();
            f.LayOutAgain();
        });
        unitInTheBox = f.TwipsPerUnit;
    };
    subject.enter("");
    ASSERT_EQ(s.messageBox.shown.size(), 1u);
    EXPECT_FLOAT_EQ(unitInTheBox, 20);
    EXPECT_FLOAT_EQ(f.TwipsPerUnit, 17.277840f);
}
