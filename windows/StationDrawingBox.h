#pragma once

#include "control/DrawingBox.h"
#include "windows/ChildControl.h"

#include <vector>

class Form1;

// The drawing box: a white child window of its own class that keeps what the experiment drew on it
// (lines and bars, in its twips) and paints them with GDI. A press of any mouse button in it
// captures the mouse until every button is released, so that the movements and the release reach
// it from anywhere on the screen; each goes to the experiment in the box's twips. Disabled, it
// receives no mouse message at all.
class StationDrawingBox : public DrawingBox
{
public:
    // Registers the window class, once.
    static void RegisterWindowClass();

    StationDrawingBox(HWND parent, const ControlDesign &design, const TwipsScale &scale);

    // From now on its mouse events go to this form.
    void Attach(Form1 &form) { run = &form; }

    void Clear() override;
    void DrawLine(float x1, float y1, float x2, float y2) override;
    void DrawBox(float x1, float y1, float x2, float y2) override;
    void SetEnabled(bool enabled) override;
    bool IsEnabled() const override;
    void SetFocus() override;
    Geometry GetGeometry() const override { return control.GetGeometry(); }
    void SetGeometry(const Geometry &geometry) override { control.SetGeometry(geometry); }

    HWND Handle() const { return control.Handle(); }

private:
    struct Shape
    {
        bool line;
        float x1, y1, x2, y2;
    };
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Paint(HDC dc) const;
    void Mouse(UINT message, WPARAM wParam, LPARAM lParam);

    ChildControl control;
    COLORREF background;
    std::vector<Shape> shapes;
    Form1 *run = nullptr;
};
