#pragma once

#include "control/FormWindow.h"
#include "control/TestingStation.h"
#include "windows/StationButton.h"
#include "windows/StationDrawingBox.h"
#include "windows/StationLabel.h"
#include "windows/StationNumberBox.h"
#include "windows/TwipsScale.h"

#include <functional>
#include <optional>

class Form1;

// The experiment's one window on a Windows PC: a top-level window of its own class with the six
// controls at the places, sizes and fonts of the form's design, its placement in twips of the
// screen's work area (the taskbar is left out), the immediate repaint and the end of the program.
// It keeps no state of the experiment: every event of its controls goes to the Form1 attached, one
// at a time through the experiment's own queue.
//
// The outer size it reports is the client area and the frame Windows really draws around it at
// this resolution (AdjustWindowRectEx), so the experiment centres and scales it by its true size
// from the start. Closing it, and the end of the Windows session, end the run as Exit does.
class StationWindow : public FormWindow
{
public:
    // Posted to the window when a program the run watches has ended (a player that failed).
    static constexpr UINT EndingsMessage = WM_APP + 1;
    // Called on EndingsMessage, between two events.
    std::function<void()> onEndings;

    StationWindow();
    ~StationWindow() override;
    StationWindow(const StationWindow &) = delete;
    StationWindow &operator=(const StationWindow &) = delete;

    TestingStation Station(MessageBox &messageBox, Clock &clock, Files &files,
                           ProcessStarter &processes, RandomSource &random);
    void Attach(Form1 &form);
    // Shows the window with Next holding the focus.
    void Show();

    Geometry OuterGeometry() const override { return outer; }
    void SetOuterGeometry(const Geometry &geometry) override;
    float ScreenWidth() const override;
    float ScreenHeight() const override;
    void MakeVisible() override;
    void EndProgram(int status) override;

    HWND Handle() const { return window; }
    // The frame around the client area in pixels: left, top (title bar included), right, bottom.
    RECT FramePixels() const { return frame; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    RECT WorkArea() const;

    TwipsScale twips;
    DWORD style;
    RECT frame {};
    Geometry outer {};
    HWND window;
    Form1 *form = nullptr;
    // The control that had the keyboard last: when the window is active again after a message box
    // (which takes the keyboard from every control of the window it disables), that control gets
    // it back, as a dialog's control does.
    HWND focusBefore = nullptr;

public:
    StationLabel lblPresentWord;
    StationDrawingBox Picture1;
    StationNumberBox txtNumberBox;
    StationButton cmdNext;
    StationLabel lblInstructions;
    StationButton cmdExit;
};
