#pragma once

#include "control/CommandButton.h"
#include "windows/ChildControl.h"

// A command button: a BUTTON control, whose clicks the experiment's window hands on by its id.
class StationButton : public CommandButton
{
public:
    StationButton(HWND parent, const ControlDesign &design, const TwipsScale &scale, int id);

    Geometry GetGeometry() const override { return control.GetGeometry(); }
    void SetGeometry(const Geometry &geometry) override { control.SetGeometry(geometry); }
    float FontSize() const override { return control.FontSize(); }
    void SetFontSize(float points) override { control.SetFontSize(points); }

    HWND Handle() const { return control.Handle(); }

private:
    ChildControl control;
};
