/*
 * Makes a control's GDI font from the system's message font, replacing its size, weight and, where
 * the design names one, its face. A size in points becomes a pixel height through the dots per
 * inch. A change of size makes a new font and deletes the one before; the destructor deletes the
 * last.
 */
#include "windows/ControlFont.h"

#include "platform/windows/WideText.h"

#include <cmath>

namespace {
LOGFONTW SystemMessageFont()
{
    NONCLIENTMETRICSW metrics {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    return metrics.lfMessageFont;
}
} // namespace

ControlFont::ControlFont(const ControlDesign::Font &design, int dots)
    : face(design.face)
    , size(design.points)
    , dotsPerInch(dots)
{
    if (design.IsSystemDefault()) {
        const LOGFONTW system = SystemMessageFont();
        // From pixels to points: a height of 12 at 96 dots per inch is 12 * 72 / 96 = 9 points.
        size = static_cast<float>(std::abs(system.lfHeight)) * 72.0f / static_cast<float>(dots);
    }
    Make();
}

ControlFont::~ControlFont()
{
    if (font)
        DeleteObject(font);
}

void ControlFont::SetPoints(float points)
{
    size = points;
    Make();
}

void ControlFont::Make()
{
    LOGFONTW wanted = SystemMessageFont();
    // A negative height asks for the height of the characters, not of the whole cell: 9 points at
    // 96 dots per inch give -12.
    wanted.lfHeight
        = -static_cast<LONG>(std::lround(size * static_cast<float>(dotsPerInch) / 72.0f));
    wanted.lfWidth = 0;
    wanted.lfWeight = FW_NORMAL;
    wanted.lfItalic = FALSE;
    if (face) {
        // "MS Sans Serif" is a bitmap face of a few sizes only; Windows maps it to its TrueType
        // successor, which takes every size the scaling asks for.
        const std::wstring name = WideFromUtf8(face) == L"MS Sans Serif"
            ? std::wstring(L"Microsoft Sans Serif")
            : WideFromUtf8(face);
        lstrcpynW(wanted.lfFaceName, name.c_str(), LF_FACESIZE);
    }
    // The handle changes here, so a control using the font must be given the new one.
    const HFONT made = CreateFontIndirectW(&wanted);
    if (font)
        DeleteObject(font);
    font = made;
}
