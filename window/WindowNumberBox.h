#pragma once

#include "control/TextBox.h"
#include "window/TwipsGrid.h"

#include <QLineEdit>

#include <cstdint>
#include <functional>
#include <string>

class RepaintList;

// The single-line box the subject types numbers into. Enter (either key) is handed to the
// experiment and never reaches the box; every other key is typed as usual.
class NumberBoxEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;
    std::function<void()> onEnter;
    // The display server's time of the Enter being reported.
    std::uint32_t enterStamp = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

class WindowNumberBox : public TextBox
{
public:
    WindowNumberBox(QWidget *parent, const TwipsGrid &grid, RepaintList &repaints,
                    float fontPoints);

    void SetText(const std::string &text) override;
    std::string Text() const override;
    void SetEnabled(bool enabled) override;
    bool IsEnabled() const override;
    void SetFocus() override;
    void SetTextColour(std::uint32_t rgb) override;
    Geometry GetGeometry() const override;
    void SetGeometry(const Geometry &geometry) override;
    float FontSize() const override;
    void SetFontSize(float points) override;

    NumberBoxEdit &Widget() const { return *edit; }

private:
    NumberBoxEdit *edit;
    const TwipsGrid &grid;
    RepaintList &repaints;
    Geometry place;
    float points;
};
