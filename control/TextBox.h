/*
 * Gives the experiment the number box's text, enabled state, focus, colour and layout, whether a
 * real widget or a test's fake stands behind it. Key presses enter separately, through
 * Form1::OnNumberBoxKey.
 */
#pragma once

#include "control/Geometry.h"

#include <cstdint>
#include <string>

// The single-line number box. Its text is handed over in Windows-1252.
class TextBox
{
public:
    virtual ~TextBox() = default;
    virtual void setText(const std::string &text) = 0;
    virtual std::string text() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    virtual void setFocus() = 0;
    virtual void setTextColour(std::uint32_t rgb) = 0;
    virtual Geometry geometry() const = 0;
    virtual void setGeometry(const Geometry &geometry) = 0;
    virtual float fontSize() const = 0;
    virtual void setFontSize(float points) = 0;
};
