/*
 * Remembers the last text, alignment, place and font size it was given; text() and shown give the
 * same string, so a test can read the label directly.
 */
#pragma once

#include "control/Label.h"

class FakeLabel : public Label
{
public:
    void setText(const std::string &t) override { shown = t; }
    std::string text() const override { return shown; }
    void setAlignment(Alignment a) override { alignment = a; }
    Geometry geometry() const override { return place; }
    void setGeometry(const Geometry &g) override { place = g; }
    float fontSize() const override { return font; }
    void setFontSize(float points) override { font = points; }

    std::string shown;
    Alignment alignment = Alignment::Left;
    Geometry place;
    float font = 0;
};
