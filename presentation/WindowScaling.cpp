#include "control/CommandButton.h"
#include "control/DrawingBox.h"
#include "control/Form1.h"
#include "control/FormWindow.h"
#include "control/Label.h"
#include "control/TextBox.h"

#include <cmath>

void Form1::CentreWindow()
{
    FormWindow &window = station.window;
    Geometry outer = window.outerGeometry();
    outer.top = (window.screenHeight() - outer.height) / 2;
    outer.left = (window.screenWidth() - outer.width) / 2;
    window.setOuterGeometry(outer);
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
    const float f = static_cast<float>(static_cast<double>(MyHeight) / 13335.0);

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
