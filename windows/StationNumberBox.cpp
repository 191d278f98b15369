/*
 * Wraps an EDIT control and puts a subclass procedure in front of it, so that typed characters are
 * offered to the attached form first. Until a form is attached, they go straight to the control.
 */
#include "windows/StationNumberBox.h"

#include "control/Form1.h"
#include "platform/windows/WideText.h"

#include <commctrl.h>

StationNumberBox::StationNumberBox(HWND parent, const ControlDesign &design,
                                   const TwipsScale &scale)
    : control(parent, L"EDIT", WS_TABSTOP | ES_AUTOHSCROLL | (design.centred ? ES_CENTER : ES_LEFT),
              WS_EX_CLIENTEDGE, design, scale, 0)
{
    // The subclass holds a plain pointer to this object, so the destructor has to take it off
    // again.
    SetWindowSubclass(control.Handle(), Typed, 0, reinterpret_cast<DWORD_PTR>(this));
}

StationNumberBox::~StationNumberBox()
{
    RemoveWindowSubclass(control.Handle(), Typed, 0);
}

void StationNumberBox::SetEnabled(bool enabled)
{
    EnableWindow(control.Handle(), enabled ? TRUE : FALSE);
}

bool StationNumberBox::IsEnabled() const
{
    return IsWindowEnabled(control.Handle()) != 0;
}

void StationNumberBox::SetFocus()
{
    ::SetFocus(control.Handle());
}

void StationNumberBox::SetTextColour(std::uint32_t rgb)
{
    // The argument has red in its high byte, a COLORREF in its low one: 0xFF0000 becomes 0x0000FF.
    colour = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    InvalidateRect(control.Handle(), nullptr, TRUE);
}

LRESULT CALLBACK StationNumberBox::Typed(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR, DWORD_PTR self)
{
    auto *box = reinterpret_cast<StationNumberBox *>(self);
    if (message == WM_CHAR && box->run) {
        // The key as the experiment knows it: its character in the lists' code page.
        const auto typed = static_cast<wchar_t>(wParam);
        std::int16_t key = static_cast<std::int16_t>(typed);
        // Below 0x80 both encodings agree. The euro sign, U+20AC, is 0x80 in Windows-1252; the
        // unsigned cast makes it 128, not -128.
        if (typed >= 0x80) {
            const std::string narrow = Windows1252FromWide(std::wstring(1, typed));
            key = narrow.size() == 1
                ? static_cast<std::int16_t>(static_cast<unsigned char>(narrow[0]))
                : std::int16_t {'?'};
        }
        // Returning here skips DefSubclassProc, so the control never inserts the character.
        if (box->run->OnNumberBoxKey(key))
            return 0;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}
