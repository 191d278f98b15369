#pragma once

#include "control/Geometry.h"

#include <QRect>

class QScreen;

// Turns the twips the experiment lays its window out in (1440 to an inch) into the pixels of the
// screen, through the screen's logical resolution: 15 twips to a pixel at 96 dots per inch.
class TwipsGrid
{
public:
    TwipsGrid(double twipsPerPixelX, double twipsPerPixelY);
    static TwipsGrid Of(const QScreen &screen);

    double TwipsPerPixelX() const { return perPixelX; }
    double TwipsPerPixelY() const { return perPixelY; }

    // The nearest whole pixel.
    int PixelsX(double twips) const;
    int PixelsY(double twips) const;
    // Each of left, top, width and height rounded to the nearest whole pixel.
    QRect Pixels(const Geometry &twips) const;

    float TwipsX(double pixels) const;
    float TwipsY(double pixels) const;

private:
    double perPixelX;
    double perPixelY;
};
