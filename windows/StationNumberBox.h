#pragma once

#include "control/TextBox.h"
#include "windows/ChildControl.h"

class Form1;

// The number box: a single-line EDIT control. Every character typed in it goes to the experiment's
// key-press handler first, in Windows-1252, and reaches the box only when the handler lets it:
// Enter never does.
class StationNumberBox : public TextBox
{
public:
    StationNumberBox(HWND parent, const ControlDesign &design, const TwipsScale &scale);
    ~StationNumberBox() override;
    StationNumberBox(const StationNumberBox &) = delete;
    StationNumberBox &operator=(const StationNumberBox &) = delete;

    // From now on its keys go to this form.
    void Attach(Form1 &form) { run = &form; }

    void SetText(const std::string &text) override { control.SetText(text); }
    std::string Text() const override { return control.Text(); }
    void SetEnabled(bool enabled) override;
    bool IsEnabled() const override;
    void SetFocus() override;
    void SetTextColour(std::uint32_t rgb) override;
    Geometry GetGeometry() const override { return control.GetGeometry(); }
    void SetGeometry(const Geometry &geometry) override { control.SetGeometry(geometry); }
    float FontSize() const override { return control.FontSize(); }
    void SetFontSize(float points) override { control.SetFontSize(points); }

    HWND Handle() const { return control.Handle(); }
    // The text colour as the window's WM_CTLCOLOREDIT sets it.
    COLORREF TextColour() const { return colour; }

private:
    static LRESULT CALLBACK Typed(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                  UINT_PTR id, DWORD_PTR self);

    ChildControl control;
    Form1 *run = nullptr;
    COLORREF colour = RGB(0, 0, 0);
};
