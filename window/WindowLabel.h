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

    void SetText(const std::string &text) override;
    std::string Text() const override;
    void SetAlignment(Alignment alignment) override;
    Geometry GetGeometry() const override;
    void SetGeometry(const Geometry &geometry) override;
    float FontSize() const override;
    void SetFontSize(float points) override;

    QLabel &Widget() const { return *label; }

private:
    QLabel *label;
    const TwipsGrid &grid;
    RepaintList &repaints;
    std::string shown;
    Geometry place;
    float points;
};
