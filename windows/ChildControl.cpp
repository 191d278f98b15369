/*
 * Creates one child window, gives it its font, and moves it and changes its text through Win32
 * calls. The place is kept here in twips; the text lives only in the window and is read back from
 * it.
 */
#include "windows/ChildControl.h"

#include "platform/windows/WideText.h"

ChildControl::ChildControl(HWND parent, const wchar_t *windowClass, DWORD style,
                           DWORD extendedStyle, const ControlDesign &design,
                           const TwipsScale &twipsScale, int id)
    : scale(twipsScale)
    , place(design.place)
    , font(design.font, twipsScale.DotsPerInchY())
{
    const RECT at = scale.Pixels(place);
    // The design's caption is UTF-8, unlike the Windows-1252 that SetText takes; a null caption
    // gives an empty text.
    const std::wstring caption = design.caption ? WideFromUtf8(design.caption) : std::wstring();
    window = CreateWindowExW(
        extendedStyle, windowClass, caption.c_str(), WS_CHILD | WS_VISIBLE | style, at.left, at.top,
        at.right - at.left, at.bottom - at.top, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font.Handle()), FALSE);
}

// Destroying a parent destroys its children too, so the window may already be gone here.
ChildControl::~ChildControl()
{
    // The font outlives the window that uses it.
    if (IsWindow(window))
        DestroyWindow(window);
}

void ChildControl::SetGeometry(const Geometry &geometry)
{
    place = geometry;
    const RECT at = scale.Pixels(place);
    SetWindowPos(window, nullptr, at.left, at.top, at.right - at.left, at.bottom - at.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void ChildControl::SetFontSize(float points)
{
    font.SetPoints(points);
    // SetPoints makes a new font handle, so the control must be told of it; TRUE has it redrawn.
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font.Handle()), TRUE);
}

void ChildControl::SetText(const std::string &windows1252)
{
    SetWindowTextW(window, WideFromWindows1252(windows1252).c_str());
}

std::string ChildControl::Text() const
{
    const int length = GetWindowTextLengthW(window);
    std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, wide.data(), length + 1);
    // The length asked for can be larger than the real one, so the string is cut to what was
    // copied; a failure gives an empty text.
    wide.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return Windows1252FromWide(wide);
}
