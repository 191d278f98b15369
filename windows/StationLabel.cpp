/*
 * Drives a STATIC child control: text calls pass straight through, and alignment is changed by
 * rewriting the window's style bits.
 */
#include "windows/StationLabel.h"

StationLabel::StationLabel(HWND parent, const ControlDesign &design, const TwipsScale &scale)
    : control(parent, L"STATIC", SS_NOPREFIX | (design.centred ? SS_CENTER : SS_LEFT), 0, design,
              scale, 0)
{
}

void StationLabel::SetText(const std::string &text)
{
    control.SetText(text);
}

std::string StationLabel::Text() const
{
    return control.Text();
}

void StationLabel::SetAlignment(Alignment alignment)
{
    const HWND window = control.Handle();
    auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    // Left and centre are values of one type field, not separate flags, so the old value is
    // cleared first.
    style &= ~static_cast<DWORD>(SS_TYPEMASK);
    style |= alignment == Alignment::Centre ? SS_CENTER : SS_LEFT;
    SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(style));
    InvalidateRect(window, nullptr, TRUE);
}
