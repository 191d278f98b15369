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
    void SetText(const std::string &text) override;
    std::string Text() const override { return shown; }
    void SetAlignment(Alignment alignment) override;
    Geometry GetGeometry() const override { return place; }
    void SetGeometry(const Geometry &geometry) override;
    float FontSize() const override { return points; }
    void SetFontSize(float points) override;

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
    void SetText(const std::string &text) override;
    // What the subject typed, read from the page at this moment, in Windows-1252.
    std::string Text() const override;
    void SetEnabled(bool enabled) override;
    bool IsEnabled() const override { return enabled; }
    void SetFocus() override;
    void SetTextColour(std::uint32_t rgb) override;
    Geometry GetGeometry() const override { return place; }
    void SetGeometry(const Geometry &geometry) override;
    float FontSize() const override { return points; }
    void SetFontSize(float points) override;

private:
    bool enabled = true;
    Geometry place;
    float points;
};

class PageButton : public CommandButton
{
public:
    PageButton(int control, float fontPoints);
    Geometry GetGeometry() const override { return place; }
    void SetGeometry(const Geometry &geometry) override;
    float FontSize() const override { return points; }
    void SetFontSize(float points) override;

private:
    int id;
    Geometry place;
    float points;
};

class PageDrawingBox : public DrawingBox
{
public:
    void Clear() override;
    void DrawLine(float x1, float y1, float x2, float y2) override;
    void DrawBox(float x1, float y1, float x2, float y2) override;
    void SetEnabled(bool enabled) override;
    bool IsEnabled() const override { return enabled; }
    void SetFocus() override;
    Geometry GetGeometry() const override { return place; }
    void SetGeometry(const Geometry &geometry) override;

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
    Geometry OuterGeometry() const override { return outer; }
    void SetOuterGeometry(const Geometry &geometry) override;
    float ScreenWidth() const override;
    float ScreenHeight() const override;
    void MakeVisible() override;
    void EndProgram(int status) override;

private:
    Geometry outer = FormDesign::Outer;
};

// The page's modal message box: the step waits in it until OK.
class PageMessageBox : public MessageBox
{
public:
    void Show(const std::string &text) override;
};
