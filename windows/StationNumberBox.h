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
    void attach(Form1 &form) { run = &form; }

    void setText(const std::string &text) override { control.setText(text); }
    std::string text() const override { return control.text(); }
    void setEnabled(bool enabled) override;
    bool isEnabled() const override;
    void setFocus() override;
    void setTextColour(std::uint32_t rgb) override;
    Geometry geometry() const override { return control.geometry(); }
    void setGeometry(const Geometry &geometry) override { control.setGeometry(geometry); }
    float fontSize() const override { return control.fontSize(); }
    void setFontSize(float points) override { control.setFontSize(points); }

    HWND handle() const { return control.handle(); }
    // The text colour as the window's WM_CTLCOLOREDIT sets it.
    COLORREF textColour() const { return colour; }

private:
    static LRESULT CALLBACK Typed(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                  UINT_PTR id, DWORD_PTR self);

    ChildControl control;
    Form1 *run = nullptr;
    COLORREF colour = RGB(0, 0, 0);
};
