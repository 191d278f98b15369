#pragma once

#include "control/CommandButton.h"
#include "windows/ChildControl.h"

// A command button: a BUTTON control, whose clicks the experiment's window hands on by its id.
class StationButton : public CommandButton
{
public:
    StationButton(HWND parent, const ControlDesign &design, const TwipsScale &scale, int id);

    Geometry geometry() const override { return control.geometry(); }
    void setGeometry(const Geometry &geometry) override { control.setGeometry(geometry); }
    float fontSize() const override { return control.fontSize(); }
    void setFontSize(float points) override { control.setFontSize(points); }

    HWND handle() const { return control.handle(); }

private:
    ChildControl control;
};
