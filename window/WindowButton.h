#pragma once

#include "control/CommandButton.h"
#include "window/TwipsGrid.h"

#include <functional>

class QPushButton;
class QString;
class QWidget;
class RepaintList;

// A command button. A click, by the mouse or by Enter or Space while it has the focus, is handed
// to the experiment.
class WindowButton : public CommandButton
{
public:
    // Without a font size the button keeps the system's default font.
    WindowButton(QWidget *parent, const QString &caption, const TwipsGrid &grid,
                 RepaintList &repaints, float fontPoints = 0);

    Geometry geometry() const override;
    void setGeometry(const Geometry &geometry) override;
    float fontSize() const override;
    void setFontSize(float points) override;

    QPushButton &widget() const { return *button; }
    std::function<void()> onClick;

private:
    QPushButton *button;
    const TwipsGrid &grid;
    RepaintList &repaints;
    Geometry place;
    float points;
};
