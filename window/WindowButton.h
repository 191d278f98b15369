#pragma once

#include "control/CommandButton.h"
#include "window/TwipsGrid.h"

#include <QPushButton>

#include <cstdint>
#include <functional>

class QString;
class QWidget;
class RepaintList;

// A push button that keeps the display server's time of the last input event it was given: while
// it reports a click, the time of the release (or of the key) that made it.
class StampedPushButton : public QPushButton
{
public:
    using QPushButton::QPushButton;
    std::uint32_t stamp = 0;

protected:
    bool event(QEvent *event) override;
};

// A command button. A click, by the mouse or by Enter or Space while it has the focus, is handed
// to the experiment.
class WindowButton : public CommandButton
{
public:
    // Without a font size the button keeps the system's default font.
    WindowButton(QWidget *parent, const QString &caption, const TwipsGrid &grid,
                 RepaintList &repaints, float fontPoints = 0);

    Geometry GetGeometry() const override;
    void SetGeometry(const Geometry &geometry) override;
    float FontSize() const override;
    void SetFontSize(float points) override;

    QPushButton &Widget() const { return *button; }
    // The display server's time of the input event that made the click being reported.
    std::uint32_t ClickStamp() const { return button->stamp; }
    std::function<void()> onClick;

private:
    StampedPushButton *button;
    const TwipsGrid &grid;
    RepaintList &repaints;
    Geometry place;
    float points;
};
