#include "control/CommandButton.h"
#include "control/DrawingBox.h"
#include "control/Form1.h"
#include "control/FormDesign.h"
#include "control/FormWindow.h"
#include "control/Label.h"
#include "control/TextBox.h"
#include "text/NumberText.h"

#include <cmath>

void Form1::CentreWindow()
{
    FormWindow &window = station.window;
    Geometry outer = window.OuterGeometry();
    outer.top = (window.ScreenHeight() - outer.height) / 2;
    outer.left = (window.ScreenWidth() - outer.width) / 2;
    window.SetOuterGeometry(outer);
}

// Start-up placed the window by the frame it was laid out with. Once it is shown, the window knows
// the frame the desktop really draws: its client area stays as start-up made it, and its outer
// size is that area and the real frame. On a short screen the whole window, title bar included,
// is made as high as the screen again; then it is centred by its true outer size.
void Form1::FitWindowToItsFrame()
{
    FormWindow &window = station.window;
    const float screenHeight = window.ScreenHeight();
    if (screenHeight < 15750) {
        Geometry outer = window.OuterGeometry();
        std::int32_t height = 0;
        RoundToInt32(screenHeight, height);
        outer.height = static_cast<float>(height);
        window.SetOuterGeometry(outer);
    }
    CentreWindow();
}

void Form1::LayOutForScreen()
{
    CentreWindow();
    TwipsPerUnit = 20;
    const float screenHeight = station.window.ScreenHeight();
    if (screenHeight < 15750) {
        std::int32_t height = 0;
        RoundToInt32(screenHeight, height);
        ReadjustInterfaceSize(height);
        // The window is placed again at its new size, so that all of it lies on the screen.
        CentreWindow();
    }
}

float Form1::LayOutAgain()
{
    const float before = TwipsPerUnit;
    LayOutForScreen();
    if (before == 0)
        return 1;
    // The drawing box and everything in it grew with the line unit. The line's ends and its
    // measured length, in twips, grow with them, so that the length read in units at Next is the
    // one the subject drew, and a drag going on continues from where its line starts on the screen.
    const float grown = TwipsPerUnit / before;
    LineStartX *= grown;
    LineStartY *= grown;
    LineEndX *= grown;
    LineEndY *= grown;
    LineLength *= grown;
    return grown;
}

namespace {
// A font size scaled and rounded down to whole points: 24 becomes 20 and 13.5 becomes 11 at 0.8639.
float ScaledFont(float size, float f)
{
    return std::floor(size * f);
}
} // namespace

void Form1::ReadjustInterfaceSize(const std::int32_t &MyHeight)
{
    const float f = static_cast<float>(static_cast<double>(MyHeight)
                                       / static_cast<double>(FormDesign::Outer.height));

    Geometry outer = station.window.OuterGeometry();
    outer.height = static_cast<float>(MyHeight);
    outer.width = outer.width * f;
    station.window.SetOuterGeometry(outer);

    Geometry g = lblPresentWord.GetGeometry();
    g.left = g.left * f;
    g.width = g.width * f;
    g.top = g.top * f;
    lblPresentWord.SetGeometry(g);
    lblPresentWord.SetFontSize(ScaledFont(lblPresentWord.FontSize(), f));
    g.height = g.height * f;
    lblPresentWord.SetGeometry(g);

    g = Picture1.GetGeometry();
    g.left = g.left * f;
    g.top = g.top * f;
    g.height = g.height * f;
    g.width = g.width * f;
    Picture1.SetGeometry(g);

    TwipsPerUnit = 20 * f;

    g = txtNumberBox.GetGeometry();
    g.left = g.left * f;
    g.top = g.top * f;
    txtNumberBox.SetGeometry(g);
    txtNumberBox.SetFontSize(ScaledFont(txtNumberBox.FontSize(), f));
    g.height = g.height * f;
    g.width = g.width * f;
    txtNumberBox.SetGeometry(g);

    g = cmdNext.GetGeometry();
    g.left = g.left * f;
    g.top = g.top * f;
    g.height = g.height * f;
    g.width = g.width * f;
    cmdNext.SetGeometry(g);
    cmdNext.SetFontSize(ScaledFont(cmdNext.FontSize(), f));

    g = lblInstructions.GetGeometry();
    g.left = g.left * f;
    g.top = g.top * f;
    lblInstructions.SetGeometry(g);
    lblInstructions.SetFontSize(ScaledFont(lblInstructions.FontSize(), f));
    g.height = g.height * f;
    g.width = g.width * f;
    lblInstructions.SetGeometry(g);
}
