#pragma once

#include "control/FormDesign.h"
#include "control/FormWindow.h"

class FakeFormWindow : public FormWindow
{
public:
    Geometry outerGeometry() const override { return outer; }
    void setOuterGeometry(const Geometry &g) override { outer = g; }
    float screenWidth() const override { return screenW; }
    float screenHeight() const override { return screenH; }
    void makeVisible() override { ++repaints; }
    void endProgram(int status) override
    {
        ended = true;
        exitStatus = status;
    }

    Geometry outer = FormDesign::Outer;
    float screenW = 28800;
    float screenH = 16200;
    int repaints = 0;
    bool ended = false;
    int exitStatus = -1;
};
