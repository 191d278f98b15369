#pragma once

#include "control/Label.h"
#include "windows/ChildControl.h"

// A label: a STATIC control that wraps its text at word boundaries, shows "&" as it is and breaks
// lines at the carriage-return line-feed pairs of the text.
class StationLabel : public Label
{
public:
    StationLabel(HWND parent, const ControlDesign &design, const TwipsScale &scale);

    void setText(const std::string &text) override;
    std::string text() const override;
    void setAlignment(Alignment alignment) override;
    Geometry geometry() const override { return control.geometry(); }
    void setGeometry(const Geometry &geometry) override { control.setGeometry(geometry); }
    float fontSize() const override { return control.fontSize(); }
    void setFontSize(float points) override { control.setFontSize(points); }

    HWND handle() const { return control.handle(); }

private:
    ChildControl control;
};
