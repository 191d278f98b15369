#pragma once

#include "control/ControlDesign.h"
#include "platform/windows/Win32.h"

// The font of one control: its design face at a size in points, made for the screen's real
// resolution; a control designed with the system's font keeps the system's message font. Owns
// its GDI font.
class ControlFont
{
public:
    ControlFont(const ControlDesign::Font &design, int dotsPerInch);
    ~ControlFont();
    ControlFont(const ControlFont &) = delete;
    ControlFont &operator=(const ControlFont &) = delete;

    HFONT Handle() const { return font; }
    float Points() const { return size; }
    // The same face at another size.
    void SetPoints(float points);

private:
    void Make();

    const char *face;
    float size;
    int dotsPerInch;
    HFONT font = nullptr;
};
