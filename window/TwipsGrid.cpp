/*
 * Converts between twips and pixels with one factor for each axis, taken from the screen when the
 * grid is made. Going to pixels rounds; going back to twips keeps fractions.
 */
#include "window/TwipsGrid.h"

#include <QScreen>

#include <cmath>

namespace {
constexpr double TwipsPerInch = 1440.0;

// Halves round away from zero.
int Nearest(double pixels)
{
    return static_cast<int>(std::lround(pixels));
}
} // namespace

TwipsGrid::TwipsGrid(double twipsPerPixelX, double twipsPerPixelY)
    : perPixelX(twipsPerPixelX)
    , perPixelY(twipsPerPixelY)
{
}

TwipsGrid TwipsGrid::of(const QScreen &screen)
{
    return TwipsGrid(TwipsPerInch / screen.logicalDotsPerInchX(),
                     TwipsPerInch / screen.logicalDotsPerInchY());
}

int TwipsGrid::pixelsX(double twips) const
{
    return Nearest(twips / perPixelX);
}

int TwipsGrid::pixelsY(double twips) const
{
    return Nearest(twips / perPixelY);
}

// Position and size round separately: at 15 twips to a pixel, left 20 and width 20 both give 1,
// ending at pixel 2, though 40 twips alone round to 3.
QRect TwipsGrid::pixels(const Geometry &twips) const
{
    return QRect(pixelsX(twips.left), pixelsY(twips.top), pixelsX(twips.width),
                 pixelsY(twips.height));
}

float TwipsGrid::twipsX(double pixels) const
{
    return static_cast<float>(pixels * perPixelX);
}

float TwipsGrid::twipsY(double pixels) const
{
    return static_cast<float>(pixels * perPixelY);
}
