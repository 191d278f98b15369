/*
 * A label held in memory: what the form sets lands in public fields that the getters read back, so
 * a test can preset or check them.
 */
#pragma once

#include "control/Label.h"

class FakeLabel : public Label
{
public:
    void SetText(const std::string &t) override { shown = t; }
    std::string Text() const override { return shown; }
    void SetAlignment(Alignment a) override { alignment = a; }
    Geometry GetGeometry() const override { return place; }
    void SetGeometry(const Geometry &g) override { place = g; }
    float FontSize() const override { return font; }
    void SetFontSize(float points) override { font = points; }

    std::string shown;
    Alignment alignment = Alignment::Left;
    Geometry place;
    /* Zero until set; FakeStation::PutAtDesign fills it. */
    float font = 0;
};
