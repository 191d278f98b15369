#pragma once

#include "control/Geometry.h"

#include <string>

enum class Alignment { Left, Centre };

// A label of the window: word-wrapped text, alignment, one font. Texts are in the 8-bit code
// page of the word lists (Windows-1252).
class Label
{
public:
    virtual ~Label() = default;
    virtual void SetText(const std::string &text) = 0;
    virtual std::string Text() const = 0;
    virtual void SetAlignment(Alignment alignment) = 0;
    virtual Geometry GetGeometry() const = 0;
    virtual void SetGeometry(const Geometry &geometry) = 0;
    virtual float FontSize() const = 0;
    virtual void SetFontSize(float points) = 0;
};
