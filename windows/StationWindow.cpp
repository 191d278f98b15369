#include "windows/StationWindow.h"

#include "control/Form1.h"
#include "control/FormDesign.h"
#include "platform/windows/WideText.h"

namespace {
const wchar_t *const ClassName = L"VeltranExperiment";
constexpr int NextId = 101;
constexpr int ExitId = 102;
// The end of the session is to the run what a logout's SIGHUP is on Linux.
constexpr int SessionEndSignal = 1;

// Registers the window classes of the experiment's window, before the window is made.
HWND MakeWindow(DWORD style, StationWindow *self, WNDPROC procedure)
{
    static const bool registered = [procedure] {
        WNDCLASSEXW type {};
        type.cbSize = sizeof type;
        type.lpfnWndProc = procedure;
        type.hInstance = GetModuleHandleW(nullptr);
        type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        type.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        type.lpszClassName = ClassName;
        RegisterClassExW(&type);
        StationDrawingBox::RegisterWindowClass();
        return true;
    }();
    (void)registered;
    return CreateWindowExW(0, ClassName, WideFromUtf8(FormDesign::Caption).c_str(), style,
                           CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, nullptr, nullptr,
                           GetModuleHandleW(nullptr), self);
}

// The frame Windows draws around a client area with this style, in pixels of each side.
RECT FrameOf(DWORD style)
{
    RECT around {0, 0, 0, 0};
    AdjustWindowRectEx(&around, style, FALSE, 0);
    return {-around.left, -around.top, around.right, around.bottom};
}
} // namespace

StationWindow::StationWindow()
    : twips(TwipsScale::OfScreen())
    , style(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN)
    , frame(FrameOf(style))
    , window(MakeWindow(style, this, Procedure))
    , lblPresentWord(window, FormDesign::lblPresentWord, twips)
    , Picture1(window, FormDesign::Picture1, twips)
    , txtNumberBox(window, FormDesign::txtNumberBox, twips)
    , cmdNext(window, FormDesign::cmdNext, twips, NextId)
    , lblInstructions(window, FormDesign::lblInstructions, twips)
    , cmdExit(window, FormDesign::cmdExit, twips, ExitId)
{
    // The design's client area in the frame drawn here: the outer size counts the real frame.
    outer = {0, 0, FormDesign::ClientWidth + twips.TwipsX(frame.left + frame.right),
             FormDesign::ClientHeight + twips.TwipsY(frame.top + frame.bottom)};
    SetOuterGeometry(outer);
    // The tab order of the design.
    HWND after = HWND_TOP;
    for (const ControlDesign *design : FormDesign::Controls) {
        HWND control = nullptr;
        if (design == &FormDesign::cmdNext)
            control = cmdNext.Handle();
        else if (design == &FormDesign::Picture1)
            control = Picture1.Handle();
        else if (design == &FormDesign::cmdExit)
            control = cmdExit.Handle();
        else if (design == &FormDesign::txtNumberBox)
            control = txtNumberBox.Handle();
        if (!control)
            continue;
        SetWindowPos(control, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = control;
    }
}

StationWindow::~StationWindow()
{
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
}

TestingStation StationWindow::Station(MessageBox &messageBox, Clock &clock, Files &files,
                                      ProcessStarter &processes, RandomSource &random)
{
    return TestingStation {*this,   lblPresentWord,  Picture1,  txtNumberBox,
                           cmdNext, lblInstructions, cmdExit,   messageBox,
                           clock,   files,           processes, random};
}

void StationWindow::Attach(Form1 &f)
{
    form = &f;
    txtNumberBox.Attach(f);
    Picture1.Attach(f);
}

void StationWindow::Show()
{
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
    SetFocus(cmdNext.Handle());
    UpdateWindow(window);
}

RECT StationWindow::WorkArea() const
{
    RECT area {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

void StationWindow::SetOuterGeometry(const Geometry &geometry)
{
    outer = geometry;
    // The client area in whole pixels, and the frame around it: the window is exactly the two.
    const RECT area = WorkArea();
    const int clientWidth = twips.PixelsX(geometry.width) - frame.left - frame.right;
    const int clientHeight = twips.PixelsY(geometry.height) - frame.top - frame.bottom;
    SetWindowPos(window, nullptr, area.left + twips.PixelsX(geometry.left),
                 area.top + twips.PixelsY(geometry.top), clientWidth + frame.left + frame.right,
                 clientHeight + frame.top + frame.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
}

float StationWindow::ScreenWidth() const
{
    const RECT area = WorkArea();
    return twips.TwipsX(area.right - area.left);
}

float StationWindow::ScreenHeight() const
{
    const RECT area = WorkArea();
    return twips.TwipsY(area.bottom - area.top);
}

void StationWindow::MakeVisible()
{
    // Paints what is pending now, in this window and its controls; no input is dispatched.
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void StationWindow::EndProgram(int status)
{
    // The message loop ends once the event that asked has unwound; a message box open meanwhile
    // closes on it.
    PostQuitMessage(status);
}

LRESULT CALLBACK StationWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto *creation = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto *self = reinterpret_cast<StationWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self || !self->form)
        return message == WM_CLOSE ? 0 : DefWindowProcW(window, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
}

LRESULT StationWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // Every control tells when it gets the keyboard (the drawing box as a button does).
        if (HIWORD(wParam) == EN_SETFOCUS || HIWORD(wParam) == BN_SETFOCUS) {
            focusBefore = reinterpret_cast<HWND>(lParam);
            return 0;
        }
        // A button that tells of its focus tells a quick second click as a double click: it is
        // a press all the same.
        if (HIWORD(wParam) == BN_CLICKED || HIWORD(wParam) == BN_DOUBLECLICKED) {
            if (LOWORD(wParam) == NextId)
                form->OnNextClick();
            else if (LOWORD(wParam) == ExitId)
                form->OnExitClick();
        }
        return 0;
    case WM_CTLCOLOREDIT:
        if (reinterpret_cast<HWND>(lParam) == txtNumberBox.Handle()) {
            const auto dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, txtNumberBox.TextColour());
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        break;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE)
            return 0;
        [[fallthrough]];
    case WM_SETFOCUS:
        if (focusBefore && IsWindow(focusBefore) && IsWindowEnabled(focusBefore))
            SetFocus(focusBefore);
        return 0;
    case EndingsMessage:
        if (onEndings)
            onEndings();
        return 0;
    case WM_CLOSE:
        // Closing the window by its title bar ends the run like Exit.
        form->OnWindowClose();
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        // The session ends now, whatever step is running (a message box may be open): every file
        // is closed before this returns, as on a logout's SIGHUP on Linux.
        if (wParam)
            form->OnStopSignal(SessionEndSignal);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
