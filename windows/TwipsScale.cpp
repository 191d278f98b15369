#include "windows/TwipsScale.h"

#include <cmath>

TwipsScale TwipsScale::OfScreen()
{
    const HDC screen = GetDC(nullptr);
    const int x = GetDeviceCaps(screen, LOGPIXELSX);
    const int y = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return {1440.0 / (x > 0 ? x : 96), 1440.0 / (y > 0 ? y : 96)};
}

TwipsScale::TwipsScale(double twipsPerPixelX, double twipsPerPixelY)
    : perPixelX(twipsPerPixelX)
    , perPixelY(twipsPerPixelY)
{
}

int TwipsScale::dotsPerInchY() const
{
    return static_cast<int>(std::lround(1440.0 / perPixelY));
}

int TwipsScale::pixelsX(double twips) const
{
    return static_cast<int>(std::lround(twips / perPixelX));
}

int TwipsScale::pixelsY(double twips) const
{
    return static_cast<int>(std::lround(twips / perPixelY));
}

RECT TwipsScale::pixels(const Geometry &twips) const
{
    const int left = pixelsX(twips.left);
    const int top = pixelsY(twips.top);
    return {left, top, left + pixelsX(twips.width), top + pixelsY(twips.height)};
}

float TwipsScale::twipsX(double pixels) const
{
    return static_cast<float>(pixels * perPixelX);
}

float TwipsScale::twipsY(double pixels) const
{
    return static_cast<float>(pixels * perPixelY);
}
