#pragma once

#include "control/TextBox.h"

class FakeTextBox : public TextBox
{
public:
    void setText(const std::string &t) override { shown = t; }
    std::string text() const override { return shown; }
    void setEnabled(bool e) override { enabled = e; }
    bool isEnabled() const override { return enabled; }
    void setFocus() override
    {
        ++focusCount;
        if (focusSink)
            *focusSink = this;
    }
    void setTextColour(std::uint32_t rgb) override { colour = rgb; }
    Geometry geometry() const override { return place; }
    void setGeometry(const Geometry &g) override { place = g; }
    float fontSize() const override { return font; }
    void setFontSize(float points) override { font = points; }

    std::string shown;
    bool enabled = true;
    int focusCount = 0;
    const void **focusSink = nullptr;
    std::uint32_t colour = 0;
    Geometry place;
    float font = 0;
};
