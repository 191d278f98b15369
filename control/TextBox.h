/*
 * An abstract number box whose text, colour, font and place are reached through pure virtual
 * methods alone, so code that holds a TextBox reference runs unchanged on a real widget or a fake.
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
    virtual void SetText(const std::string &text) = 0;
    virtual std::string Text() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() const = 0;
    virtual void SetFocus() = 0;
    virtual void SetTextColour(std::uint32_t rgb) = 0;
    virtual Geometry GetGeometry() const = 0;
    virtual void SetGeometry(const Geometry &geometry) = 0;
    virtual float FontSize() const = 0;
    virtual void SetFontSize(float points) = 0;
};
