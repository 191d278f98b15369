#pragma once

#include "control/Geometry.h"
#include "platform/windows/Win32.h"

// Turns the twips the experiment lays its window out in (1440 to an inch) into the pixels of the
// screen at its real resolution (the program is DPI-aware): 15 twips to a pixel at 96 dots per
// inch, 10 at 144.
class TwipsScale
{
public:
    // The primary screen's resolution.
    static TwipsScale OfScreen();
    TwipsScale(double twipsPerPixelX, double twipsPerPixelY);

    double twipsPerPixelX() const { return perPixelX; }
    double twipsPerPixelY() const { return perPixelY; }
    int dotsPerInchY() const;

    int pixelsX(double twips) const;
    int pixelsY(double twips) const;
    // Each of left, top, width and height rounded to the nearest whole pixel.
    RECT pixels(const Geometry &twips) const;

    float twipsX(double pixels) const;
    float twipsY(double pixels) const;

private:
    double perPixelX;
    double perPixelY;
};
