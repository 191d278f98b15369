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
    static TwipsGrid of(const QScreen &screen);

    double twipsPerPixelX() const { return perPixelX; }
    double twipsPerPixelY() const { return perPixelY; }

    // The nearest whole pixel.
    int pixelsX(double twips) const;
    int pixelsY(double twips) const;
    // Each of left, top, width and height rounded to the nearest whole pixel.
    QRect pixels(const Geometry &twips) const;

    float twipsX(double pixels) const;
    float twipsY(double pixels) const;

private:
    double perPixelX;
    double perPixelY;
};
