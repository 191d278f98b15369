#pragma once

#include "control/CommandButton.h"
#include "control/DrawingBox.h"
#include "control/FormDesign.h"
#include "control/FormWindow.h"
#include "control/Label.h"
#include "control/MessageBox.h"
#include "control/TextBox.h"

#include <cstdint>
#include <optional>
#include <string>

// The window's controls as elements of the page. Each keeps what the experiment set and hands
// it to the page's script, which draws it at the same twips (15 to a CSS pixel); none decides
// anything of the experiment.

class PageLabel : public Label
{
public:
    PageLabel(int control, float fontPoints);
    void setText(const std::string &text) override;
    std::string text() const override { return shown; }
    void setAlignment(Alignment alignment) override;
    Geometry geometry() const override { return place; }
    void setGeometry(const Geometry &geometry) override;
    float fontSize() const override { return points; }
    void setFontSize(float points) override;

private:
    int id;
    std::string shown;
    std::optional<Alignment> aligned;
    Geometry place;
    float points;
};

class PageNumberBox : public TextBox
{
public:
    explicit PageNumberBox(float fontPoints);
    void setText(const std::string &text) override;
    // What the subject typed, read from the page at this moment, in Windows-1252.
    std::string text() const override;
    void setEnabled(bool enabled) override;
    bool isEnabled() const override { return enabled; }
    void setFocus() override;
    void setTextColour(std::uint32_t rgb) override;
    Geometry geometry() const override { return place; }
    void setGeometry(const Geometry &geometry) override;
    float fontSize() const override { return points; }
    void setFontSize(float points) override;

private:
    bool enabled = true;
    Geometry place;
    float points;
};

class PageButton : public CommandButton
{
public:
    PageButton(int control, float fontPoints);
    Geometry geometry() const override { return place; }
    void setGeometry(const Geometry &geometry) override;
    float fontSize() const override { return points; }
    void setFontSize(float points) override;

private:
    int id;
    Geometry place;
    float points;
};

class PageDrawingBox : public DrawingBox
{
public:
    void clear() override;
    void drawLine(float x1, float y1, float x2, float y2) override;
    void drawBox(float x1, float y1, float x2, float y2) override;
    void setEnabled(bool enabled) override;
    bool isEnabled() const override { return enabled; }
    void setFocus() override;
    Geometry geometry() const override { return place; }
    void setGeometry(const Geometry &geometry) override;

private:
    bool enabled = true;
    Geometry place;
};

// The window itself. The page has no frame around it: the client area is centred in the outer
// place the experiment gives, with the same allowance for a frame as the desktop window, so the
// experiment's arithmetic gives the same places on every station. The page's size is the screen.
class PageWindow : public FormWindow
{
public:
    Geometry outerGeometry() const override { return outer; }
    void setOuterGeometry(const Geometry &geometry) override;
    float screenWidth() const override;
    float screenHeight() const override;
    void makeVisible() override;
    void endProgram(int status) override;

private:
    Geometry outer = FormDesign::Outer;
};

// The page's modal message box: the step waits in it until OK.
class PageMessageBox : public MessageBox
{
public:
    void show(const std::string &text) override;
};
