#include "windows/StationLabel.h"

StationLabel::StationLabel(HWND parent, const ControlDesign &design, const TwipsScale &scale)
    : control(parent, L"STATIC", SS_NOPREFIX | (design.centred ? SS_CENTER : SS_LEFT), 0, design,
              scale, 0)
{
}

void StationLabel::setText(const std::string &text)
{
    control.setText(text);
}

std::string StationLabel::text() const
{
    return control.text();
}

void StationLabel::setAlignment(Alignment alignment)
{
    const HWND window = control.handle();
    auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    style &= ~static_cast<DWORD>(SS_TYPEMASK);
    style |= alignment == Alignment::Centre ? SS_CENTER : SS_LEFT;
    SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(style));
    InvalidateRect(window, nullptr, TRUE);
}
