/*
 * Puts text, numbers and lines on the form and readies it for a response. The posting and drawing
 * methods end by making the window visible. PrepareTheResponseBoxes empties both input controls,
 * then enables and focuses the one that the response mode calls for.
 */
#include "control/DrawingBox.h"
#include "control/Form1.h"
#include "control/FormWindow.h"
#include "control/Label.h"
#include "control/TextBox.h"
#include "text/NumberText.h"

namespace {
constexpr float NoNumber = -10000000.0f;
}

void Form1::PostInstructions(const std::string &MyString)
{
    lblInstructions.SetAlignment(MyString.size() < 100 ? Alignment::Centre : Alignment::Left);
    lblInstructions.SetText(MyString);
    station.window.MakeVisible();
}

void Form1::PostANumber(const float &MyNumber)
{
    // Single precision holds this marker exactly, so the equality test is reliable; it empties the
    // box and opens it for typing.
    if (static_cast<double>(MyNumber) == -10000000.0) {
        txtNumberBox.SetText("");
        txtNumberBox.SetEnabled(true);
        txtNumberBox.SetFocus();
    } else {
        txtNumberBox.SetText(SignSlotText(MyNumber).substr(MyNumber < 0 ? 0 : 1));
    }
    station.window.MakeVisible();
}

void Form1::PostBlick(const std::string &MyBlick)
{
    lblPresentWord.SetText(MyBlick);
    station.window.MakeVisible();
}

void Form1::DrawALine(const std::int32_t &MyLength)
{
    Picture1.Clear();
    const float h = Picture1.GetGeometry().height;
    const float x1 = h / 2;
    const float y1 = h / 2;
    // At 20 twips per unit, a length of 100 ends 2000 twips right of x1.
    const float x2 = static_cast<float>(static_cast<double>(h) / 2
                                        + static_cast<double>(MyLength) * TwipsPerUnit);
    const float y2 = h / 2 + 5;
    Picture1.DrawBox(x1, y1, x2, y2);
    station.window.MakeVisible();
    LineLength = static_cast<float>(MyLength);
}

void Form1::PrepareTheResponseBoxes(const std::string &MyTask)
{
    Picture1.Clear();
    // Must come before the mode is tested: posting NoNumber also enables and focuses the number
    // box, which Line mode then has to disable.
    PostANumber(NoNumber);
    LineLength = 0;
    if (MyTask == ResponseMode::Line) {
        txtNumberBox.SetEnabled(false);
        txtNumberBox.SetTextColour(0x000000);
        Picture1.SetEnabled(true);
        Picture1.SetFocus();
    } else if (MyTask == ResponseMode::Number) {
        Picture1.SetEnabled(false);
        txtNumberBox.SetEnabled(true);
        txtNumberBox.SetFocus();
    }
}
