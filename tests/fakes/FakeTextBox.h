/*
 * A text box held in memory: setters fill public fields and getters read them back. SetFocus also
 * writes the box's address to a sink that several controls may share, so a test can tell where the
 * focus went.
 */
#pragma once

#include "control/TextBox.h"

class FakeTextBox : public TextBox
{
public:
    void SetText(const std::string &t) override { shown = t; }
    std::string Text() const override { return shown; }
    void SetEnabled(bool e) override { enabled = e; }
    bool IsEnabled() const override { return enabled; }
    void SetFocus() override
    {
        ++focusCount;
        /* Without a sink the call is only counted. */
        if (focusSink)
            *focusSink = this;
    }
    void SetTextColour(std::uint32_t rgb) override { colour = rgb; }
    Geometry GetGeometry() const override { return place; }
    void SetGeometry(const Geometry &g) override { place = g; }
    float FontSize() const override { return font; }
    void SetFontSize(float points) override { font = points; }

    std::string shown;
    bool enabled = true;
    int focusCount = 0;
    const void **focusSink = nullptr;
    std::uint32_t colour = 0;
    Geometry place;
    float font = 0;
};
