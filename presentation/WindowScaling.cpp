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
    Geometry outer = window.outerGeometry();
    outer.top = (window.screenHeight() - outer.height) / 2;
    outer.left = (window.screenWidth() - outer.width) / 2;
    window.setOuterGeometry(outer);
}

// Start-up placed the window by the frame it was laid out with. Once it is shown, the window knows
// the frame the desktop really draws: its client area stays as start-up made it, and its outer
// size is that area and the real frame. On a short screen the whole window, title bar included,
// is made as high as the screen again; then it is centred by its true outer size.
void Form1::FitWindowToItsFrame()
{
    FormWindow &window = station.window;
    const float screenHeight = window.screenHeight();
    if (screenHeight < 15750) {
        Geometry outer = window.outerGeometry();
        std::int32_t height = 0;
        RoundToInt32(screenHeight, height);
        outer.height = static_cast<float>(height);
        window.setOuterGeometry(outer);
    }
    CentreWindow();
}

void Form1::LayOutForScreen()
{
    CentreWindow();
    TwipsPerUnit = 20;
    const float screenHeight = station.window.screenHeight();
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

    Geometry outer = station.window.outerGeometry();
    outer.height = static_cast<float>(MyHeight);
    outer.width = outer.width * f;
    station.window.setOuterGeometry(outer);

    Geometry g = lblPresentWord.geometry();
    g.left = g.left * f;
    g.width = g.width * f;
    g.top = g.top * f;
    lblPresentWord.setGeometry(g);
    lblPresentWord.setFontSize(ScaledFont(lblPresentWord.fontSize(), f));
    g.height = g.height * f;
    lblPresentWord.setGeometry(g);

    g = Picture1.geometry();
    g.left = g.left * f;
    g.top = g.top * f;
    g.height = g.height * f;
    g.width = g.width * f;
    Picture1.setGeometry(g);

    TwipsPerUnit = 20 * f;

    g = txtNumberBox.geometry();
    g.left = g.left * f;
    g.top = g.top * f;
    txtNumberBox.setGeometry(g);
    txtNumberBox.setFontSize(ScaledFont(txtNumberBox.fontSize(), f));
    g.height = g.height * f;
    g.width = g.width * f;
    txtNumberBox.setGeometry(g);

    g = cmdNext.geometry();
    g.left = g.left * f;
    g.top = g.top * f;
    g.height = g.height * f;
    g.width = g.width * f;
    cmdNext.setGeometry(g);
    cmdNext.setFontSize(ScaledFont(cmdNext.fontSize(), f));

    g = lblInstructions.geometry();
    g.left = g.left * f;
    g.top = g.top * f;
    lblInstructions.setGeometry(g);
    lblInstructions.setFontSize(ScaledFont(lblInstructions.fontSize(), f));
    g.height = g.height * f;
    g.width = g.width * f;
    lblInstructions.setGeometry(g);
}
