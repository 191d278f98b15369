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
    lblInstructions.setAlignment(MyString.size() < 100 ? Alignment::Centre : Alignment::Left);
    lblInstructions.setText(MyString);
    station.window.makeVisible();
}

void Form1::PostANumber(const float &MyNumber)
{
    if (static_cast<double>(MyNumber) == -10000000.0) {
        txtNumberBox.setText("");
        txtNumberBox.setEnabled(true);
        txtNumberBox.setFocus();
    } else {
        txtNumberBox.setText(SignSlotText(MyNumber).substr(MyNumber < 0 ? 0 : 1));
    }
    station.window.makeVisible();
}

void Form1::PostBlick(const std::string &MyBlick)
{
    lblPresentWord.setText(MyBlick);
    station.window.makeVisible();
}

void Form1::DrawALine(const std::int32_t &MyLength)
{
    Picture1.clear();
    const float h = Picture1.geometry().height;
    const float x1 = h / 2;
    const float y1 = h / 2;
    const float x2 = static_cast<float>(static_cast<double>(h) / 2
                                        + static_cast<double>(MyLength) * TwipsPerUnit);
    const float y2 = h / 2 + 5;
    Picture1.drawBox(x1, y1, x2, y2);
    station.window.makeVisible();
    LineLength = static_cast<float>(MyLength);
}

void Form1::PrepareTheResponseBoxes(const std::string &MyTask)
{
    Picture1.clear();
    PostANumber(NoNumber);
    LineLength = 0;
    if (MyTask == ResponseMode::Line) {
        txtNumberBox.setEnabled(false);
        txtNumberBox.setTextColour(0x000000);
        Picture1.setEnabled(true);
        Picture1.setFocus();
    } else if (MyTask == ResponseMode::Number) {
        Picture1.setEnabled(false);
        txtNumberBox.setEnabled(true);
        txtNumberBox.setFocus();
    }
}
