#pragma once

#include "control/Label.h"
#include "windows/ChildControl.h"

// A label: a STATIC control that wraps its text at word boundaries, shows "&" as it is and breaks
// lines at the carriage-return line-feed pairs of the text.
class StationLabel : public Label
{
public:
    StationLabel(HWND parent, const ControlDesign &design, const TwipsScale &scale);

    void SetText(const std::string &text) override;
    std::string Text() const override;
    void SetAlignment(Alignment alignment) override;
    Geometry GetGeometry() const override { return control.GetGeometry(); }
    void SetGeometry(const Geometry &geometry) override { control.SetGeometry(geometry); }
    float FontSize() const override { return control.FontSize(); }
    void SetFontSize(float points) override { control.SetFontSize(points); }

    HWND Handle() const { return control.Handle(); }

private:
    ChildControl control;
};
