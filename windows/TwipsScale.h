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

    double TwipsPerPixelX() const { return perPixelX; }
    double TwipsPerPixelY() const { return perPixelY; }
    int DotsPerInchY() const;

    int PixelsX(double twips) const;
    int PixelsY(double twips) const;
    // Each of left, top, width and height rounded to the nearest whole pixel.
    RECT Pixels(const Geometry &twips) const;

    float TwipsX(double pixels) const;
    float TwipsY(double pixels) const;

private:
    double perPixelX;
    double perPixelY;
};
