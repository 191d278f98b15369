/*
 * Stands in for the form's window: geometry and screen size are plain fields that a test sets or
 * reads, while showing and ending do nothing but leave a mark.
 */
#pragma once

#include "control/FormDesign.h"
#include "control/FormWindow.h"

class FakeFormWindow : public FormWindow
{
public:
    Geometry OuterGeometry() const override { return outer; }
    void SetOuterGeometry(const Geometry &g) override { outer = g; }
    float ScreenWidth() const override { return screenW; }
    float ScreenHeight() const override { return screenH; }
    void MakeVisible() override { ++repaints; }
    void EndProgram(int status) override
    {
        ended = true;
        exitStatus = status;
    }

    Geometry outer = FormDesign::Outer;
    float screenW = 28800;
    float screenH = 16200;
    int repaints = 0;
    bool ended = false;
    /* Stays -1 until EndProgram stores a status. */
    int exitStatus = -1;
};
