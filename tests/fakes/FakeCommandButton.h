/*
 * Holds the geometry and font size it was last given and hands them back, without drawing or
 * checking anything.
 */
#pragma once

#include "control/CommandButton.h"

class FakeCommandButton : public CommandButton
{
public:
    Geometry GetGeometry() const override { return place; }
    void SetGeometry(const Geometry &g) override { place = g; }
    float FontSize() const override { return font; }
    void SetFontSize(float points) override { font = points; }

    Geometry place;
    float font = 0;
};
