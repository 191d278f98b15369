/*
 * Holds a button's place and font size in memory, so that what the form sets can be read back
 * unchanged.
 */
#pragma once

#include "control/CommandButton.h"

class FakeCommandButton : public CommandButton
{
public:
    Geometry geometry() const override { return place; }
    void setGeometry(const Geometry &g) override { place = g; }
    float fontSize() const override { return font; }
    void setFontSize(float points) override { font = points; }

    Geometry place;
    float font = 0;
};
