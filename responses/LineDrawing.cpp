#include "control/DrawingBox.h"
#include "control/Form1.h"
#include "control/FormWindow.h"

#include <cmath>

// LineLength measures only a line that is on the screen: a press empties the box and starts a
// line of no length at the press point; only a movement with the button held draws and measures.
// So a click without a drag, or a mouse merely passing over the box, is never taken for a line.

void Form1::Picture1_MouseDown(int button, int, float x, float y)
{
    if (!Picture1.IsEnabled())
        return;
    buttonsPressedInBox |= button == 0 ? 1 : button;
    Picture1.Clear();
    LineStartX = x;
    LineStartY = y;
    LineEndX = x;
    LineEndY = y;
    LineLength = 0;
    MouseIsDown = true;
    station.window.MakeVisible();
}

void Form1::Picture1_MouseMove(int button, int, float x, float y)
{
    if (!MouseIsDown)
        return;
    if (button == 0) {
        // The release never reached the box (it was disabled in the middle of a drag): the drag
        // is over, and a mouse merely passing over the box draws nothing.
        MouseIsDown = false;
        buttonsPressedInBox = 0;
        return;
    }
    if (XAndYOK(x, y)) {
        Picture1.Clear();
        Picture1.DrawLine(LineStartX, LineStartY, x, y);
        LineEndX = x;
        LineEndY = y;
        station.window.MakeVisible();
    }
    const double dx = static_cast<double>(LineStartX) - LineEndX;
    const double dy = static_cast<double>(LineStartY) - LineEndY;
    LineLength = static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// Every release of a button pressed in the box sets the latency, so with two buttons held it is
// the last release that counts.
void Form1::Picture1_MouseUp(int button, int, float, float)
{
    if (!MouseIsDown && buttonsPressedInBox == 0)
        return;
    MouseIsDown = false;
    buttonsPressedInBox &= ~button;
    DrawLatency = static_cast<float>(Timer() - OnsetTime);
}

bool Form1::XAndYOK(const float &x, const float &y)
{
    const Geometry box = Picture1.GetGeometry();
    return x >= 0 && x <= box.width && y >= 0 && y <= box.height;
}
