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
    virtual void setText(const std::string &text) = 0;
    virtual std::string text() const = 0;
    virtual void setAlignment(Alignment alignment) = 0;
    virtual Geometry geometry() const = 0;
    virtual void setGeometry(const Geometry &geometry) = 0;
    virtual float fontSize() const = 0;
    virtual void setFontSize(float points) = 0;
};
