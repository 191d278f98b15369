#pragma once

#include "control/Label.h"
#include "window/TwipsGrid.h"

#include <string>

class QLabel;
class QWidget;
class RepaintList;

// A label of the window: its text wraps at word boundaries within the label's width and starts at
// the top, centred or left-aligned.
class WindowLabel : public Label
{
public:
    WindowLabel(QWidget *parent, const TwipsGrid &grid, RepaintList &repaints, Alignment alignment,
                float fontPoints);

    void setText(const std::string &text) override;
    std::string text() const override;
    void setAlignment(Alignment alignment) override;
    Geometry geometry() const override;
    void setGeometry(const Geometry &geometry) override;
    float fontSize() const override;
    void setFontSize(float points) override;

    QLabel &widget() const { return *label; }

private:
    QLabel *label;
    const TwipsGrid &grid;
    RepaintList &repaints;
    std::string shown;
    Geometry place;
    float points;
};
