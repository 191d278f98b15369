/*
 * Stands in for a drawing box by recording calls instead of painting. Drawing works on a disabled
 * box too: the enabled flag is only stored.
 */
#pragma once

#include "control/DrawingBox.h"

#include <vector>

// Keeps what is on the box now: the shapes drawn since the last clear.
class FakeDrawingBox : public DrawingBox
{
public:
    struct Shape
    {
        bool isBox;
        float x1, y1, x2, y2;
    };

    void Clear() override
    {
        shapes.clear();
        // Goes on counting, so a test can tell a box that was cleared from one never drawn on.
        ++clearCount;
    }
    void DrawLine(float x1, float y1, float x2, float y2) override
    {
        shapes.push_back({false, x1, y1, x2, y2});
    }
    void DrawBox(float x1, float y1, float x2, float y2) override
    {
        shapes.push_back({true, x1, y1, x2, y2});
    }
    void SetEnabled(bool e) override { enabled = e; }
    bool IsEnabled() const override { return enabled; }
    void SetFocus() override
    {
        ++focusCount;
        if (focusSink)
            *focusSink = this;
    }
    Geometry GetGeometry() const override { return place; }
    void SetGeometry(const Geometry &g) override { place = g; }

    std::vector<Shape> shapes;
    int clearCount = 0;
    bool enabled = true;
    int focusCount = 0;
    // Where SetFocus leaves this box's address, if set. Fakes sharing one sink show which took the
    // focus last.
    const void **focusSink = nullptr;
    Geometry place;
};
