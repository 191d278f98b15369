/*
 * Converts twips to whole pixels and pixels back to twips, with a separate factor for each axis,
 * as a screen's two logical resolutions may differ.
 */
#include "window/TwipsGrid.h"

#include <QScreen>

#include <cmath>

namespace {
constexpr double TwipsPerInch = 1440.0;

int Nearest(double pixels)
{
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int>(std::lround(pixels));
}
} // namespace

TwipsGrid::TwipsGrid(double twipsPerPixelX, double twipsPerPixelY)
    : perPixelX(twipsPerPixelX)
    , perPixelY(twipsPerPixelY)
{
}

TwipsGrid TwipsGrid::Of(const QScreen &screen)
{
    return TwipsGrid(TwipsPerInch / screen.logicalDotsPerInchX(),
                     TwipsPerInch / screen.logicalDotsPerInchY());
}

int TwipsGrid::PixelsX(double twips) const
{
    return Nearest(twips / perPixelX);
}

int TwipsGrid::PixelsY(double twips) const
{
    return Nearest(twips / perPixelY);
}

QRect TwipsGrid::Pixels(const Geometry &twips) const
{
    return QRect(PixelsX(twips.left), PixelsY(twips.top), PixelsX(twips.width),
                 PixelsY(twips.height));
}

// Not rounded, but the rounding done on the way to pixels stays: 1000 twips at 15 to a pixel
// become 67 pixels, and those 1005 twips.
float TwipsGrid::TwipsX(double pixels) const
{
    return static_cast<float>(pixels * perPixelX);
}

float TwipsGrid::TwipsY(double pixels) const
{
    return static_cast<float>(pixels * perPixelY);
}
