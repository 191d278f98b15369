/*
 * Converts between twips and pixels with one factor per axis, fixed at construction. Pixels are
 * rounded to whole numbers, while twips keep their fractions.
 */
#include "windows/TwipsScale.h"

#include <cmath>

TwipsScale TwipsScale::OfScreen()
{
    const HDC screen = GetDC(nullptr);
    const int x = GetDeviceCaps(screen, LOGPIXELSX);
    const int y = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // A resolution reported as zero counts as 96, which avoids dividing by zero; 120 gives 12
    // twips a pixel.
    return {1440.0 / (x > 0 ? x : 96), 1440.0 / (y > 0 ? y : 96)};
}

TwipsScale::TwipsScale(double twipsPerPixelX, double twipsPerPixelY)
    : perPixelX(twipsPerPixelX)
    , perPixelY(twipsPerPixelY)
{
}

int TwipsScale::DotsPerInchY() const
{
    return static_cast<int>(std::lround(1440.0 / perPixelY));
}

int TwipsScale::PixelsX(double twips) const
{
    return static_cast<int>(std::lround(twips / perPixelX));
}

int TwipsScale::PixelsY(double twips) const
{
    return static_cast<int>(std::lround(twips / perPixelY));
}

RECT TwipsScale::Pixels(const Geometry &twips) const
{
    const int left = PixelsX(twips.left);
    const int top = PixelsY(twips.top);
    // The size is rounded apart from the position: at 15 twips a pixel, left 7 and width 22 give 0
    // and 1.
    return {left, top, left + PixelsX(twips.width), top + PixelsY(twips.height)};
}

float TwipsScale::TwipsX(double pixels) const
{
    return static_cast<float>(pixels * perPixelX);
}

float TwipsScale::TwipsY(double pixels) const
{
    return static_cast<float>(pixels * perPixelY);
}
