#pragma once

#include "control/ControlDesign.h"
#include "control/Geometry.h"
#include "platform/windows/Win32.h"
#include "windows/ControlFont.h"
#include "windows/TwipsScale.h"

#include <string>

// One child window of the experiment's window, built from its design: its place and size in twips
// from the client area's top-left corner, and its font. What kind of control it is, its class and
// styles say; the control classes of this folder give it the interface the experiment drives.
class ChildControl
{
public:
    ChildControl(HWND parent, const wchar_t *windowClass, DWORD style, DWORD extendedStyle,
                 const ControlDesign &design, const TwipsScale &scale, int id);
    ~ChildControl();
    ChildControl(const ChildControl &) = delete;
    ChildControl &operator=(const ChildControl &) = delete;

    HWND Handle() const { return window; }
    const TwipsScale &Twips() const { return scale; }

    Geometry GetGeometry() const { return place; }
    void SetGeometry(const Geometry &geometry);
    float FontSize() const { return font.Points(); }
    void SetFontSize(float points);
    // The text in Windows-1252, shown through the system's own conversion.
    void SetText(const std::string &windows1252);
    std::string Text() const;

private:
    HWND window;
    const TwipsScale &scale;
    Geometry place;
    ControlFont font;
};
