/*
 * Keeps the shapes drawn, in twips, and paints all of them again on every WM_PAINT. Drawing only
 * appends a shape and invalidates the window; the pixels appear when the paint message is handled.
 * The window procedure finds its object through the window's user data and passes it paints and
 * mouse messages, whose positions go on to the experiment in twips. RegisterWindowClass has to run
 * before the first box is built, as the window is created from that class.
 */
#include "windows/StationDrawingBox.h"

#include "control/Form1.h"

#include <algorithm>
#include <cmath>
#include <windowsx.h>

namespace {
const wchar_t *const ClassName = L"VeltranDrawingBox";

// The buttons held, in the experiment's codes: 1 left, 2 right, 4 middle.
int ButtonsHeld(WPARAM keys)
{
    return ((keys & MK_LBUTTON) ? 1 : 0) | ((keys & MK_RBUTTON) ? 2 : 0)
        | ((keys & MK_MBUTTON) ? 4 : 0);
}

// Shift 1, Ctrl 2, Alt 4.
int ShiftHeld(WPARAM keys)
{
    // The message's key flags have none for Alt, so its state is asked for separately; the high
    // bit means held down.
    return ((keys & MK_SHIFT) ? 1 : 0) | ((keys & MK_CONTROL) ? 2 : 0)
        | ((GetKeyState(VK_MENU) & 0x8000) ? 4 : 0);
}
} // namespace

void StationDrawingBox::RegisterWindowClass()
{
    // Zeroed, so the class has no CS_DBLCLKS, and the second press of a double click arrives as an
    // ordinary button-down.
    WNDCLASSEXW type {};
    type.cbSize = sizeof type;
    type.lpfnWndProc = Procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.lpszClassName = ClassName;
    RegisterClassExW(&type);
}

// The design's colour is 0xRRGGBB, while a COLORREF has red in its lowest byte, so the parts are
// taken out one by one.
StationDrawingBox::StationDrawingBox(HWND parent, const ControlDesign &design,
                                     const TwipsScale &scale)
    : control(parent, ClassName, WS_TABSTOP, WS_EX_CLIENTEDGE, design, scale, 0)
    , background(RGB((design.background >> 16) & 0xFF, (design.background >> 8) & 0xFF,
                     design.background & 0xFF))
{
    // Messages sent while the window is being created come before this, and Procedure finds a null
    // pointer for them.
    SetWindowLongPtrW(control.Handle(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

void StationDrawingBox::Clear()
{
    shapes.clear();
    InvalidateRect(control.Handle(), nullptr, FALSE);
}

void StationDrawingBox::DrawLine(float x1, float y1, float x2, float y2)
{
    shapes.push_back({true, x1, y1, x2, y2});
    InvalidateRect(control.Handle(), nullptr, FALSE);
}

void StationDrawingBox::DrawBox(float x1, float y1, float x2, float y2)
{
    shapes.push_back({false, x1, y1, x2, y2});
    InvalidateRect(control.Handle(), nullptr, FALSE);
}

void StationDrawingBox::SetEnabled(bool enabled)
{
    // Windows gives a disabled window no mouse input, so Mouse has no check of its own.
    EnableWindow(control.Handle(), enabled ? TRUE : FALSE);
}

bool StationDrawingBox::IsEnabled() const
{
    return IsWindowEnabled(control.Handle()) != 0;
}

void StationDrawingBox::SetFocus()
{
    ::SetFocus(control.Handle());
}

void StationDrawingBox::Paint(HDC dc) const
{
    RECT inside;
    GetClientRect(control.Handle(), &inside);
    const HBRUSH white = CreateSolidBrush(background);
    FillRect(dc, &inside, white);
    DeleteObject(white);
    const TwipsScale &twips = control.Twips();
    const auto x
        = [&](float t) { return static_cast<int>(std::lround(t / twips.TwipsPerPixelX())); };
    const auto y
        = [&](float t) { return static_cast<int>(std::lround(t / twips.TwipsPerPixelY())); };
    const HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    const HGDIOBJ before = SelectObject(dc, pen);
    const auto black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    for (const Shape &s : shapes) {
        if (s.line) {
            // Ends that round to the same pixel leave LineTo nothing to draw; SetPixel then makes
            // the dot.
            MoveToEx(dc, x(s.x1), y(s.y1), nullptr);
            LineTo(dc, x(s.x2), y(s.y2));
            // LineTo leaves the last pixel out; the end the mouse reached is drawn too.
            SetPixel(dc, x(s.x2), y(s.y2), RGB(0, 0, 0));
            continue;
        }
        // The pixels of both corners belong to the bar, so a bar a few twips high is still a line
        // of a pixel on the screen.
        RECT bar {x(std::min(s.x1, s.x2)), y(std::min(s.y1, s.y2)), x(std::max(s.x1, s.x2)) + 1,
                  y(std::max(s.y1, s.y2)) + 1};
        // At 15 twips to a pixel, a bar from 100 to 104 twips has both edges at pixel 7; the added
        // 1 makes it 7 to 8, which fills one pixel, as FillRect leaves the far edge out.
        IntersectRect(&bar, &bar, &inside);
        FillRect(dc, &bar, black);
    }
    SelectObject(dc, before);
    DeleteObject(pen);
}

void StationDrawingBox::Mouse(UINT message, WPARAM wParam, LPARAM lParam)
{
    // With the mouse captured the point may lie outside the box, to its left or above it too.
    const TwipsScale &twips = control.Twips();
    // The macros keep the sign: 3 pixels left of the box is -3, where a plain LOWORD would give
    // 65533.
    const float x = twips.TwipsX(GET_X_LPARAM(lParam));
    const float y = twips.TwipsY(GET_Y_LPARAM(lParam));
    const int shift = ShiftHeld(wParam);
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
        SetCapture(control.Handle());
        const int button = message == WM_LBUTTONDOWN ? 1 : message == WM_RBUTTONDOWN ? 2 : 4;
        if (run)
            run->OnPictureMouseDown(button, shift, x, y);
        break;
    }
    case WM_MOUSEMOVE:
        // A move reports the sum of the buttons held, so left and right together give 3, where a
        // press or release names the one button that changed.
        if (run)
            run->OnPictureMouseMove(ButtonsHeld(wParam), shift, x, y);
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
        const int button = message == WM_LBUTTONUP ? 1 : message == WM_RBUTTONUP ? 2 : 4;
        // On a release wParam holds the buttons still down: letting go of left while right is held
        // gives 2, and the capture stays until right is released too.
        if (ButtonsHeld(wParam) == 0 && GetCapture() == control.Handle())
            ReleaseCapture();
        if (run)
            run->OnPictureMouseUp(button, shift, x, y);
        break;
    }
    default:
        break;
    }
}

LRESULT CALLBACK StationDrawingBox::Procedure(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam)
{
    auto *box = reinterpret_cast<StationDrawingBox *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_ERASEBKGND:
        // The paint fills the whole box; erasing first would only flicker.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT painting;
        // BeginPaint marks the window as painted, so it is called even with no object yet;
        // otherwise WM_PAINT would keep coming.
        const HDC dc = BeginPaint(window, &painting);
        if (box)
            box->Paint(dc);
        EndPaint(window, &painting);
        return 0;
    }
    case WM_SETFOCUS:
        // Told to the window as a button tells it, so that the keyboard comes back here after a
        // message box.
        SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(0, BN_SETFOCUS),
                     reinterpret_cast<LPARAM>(window));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        ::SetFocus(window);
        [[fallthrough]];
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        if (box)
            box->Mouse(message, wParam, lParam);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
