#pragma once

#include "control/Geometry.h"

// One control of the experiment's window as it was designed: what it is, where it sits and how
// large it is in twips from the top-left corner of the client area, its font, its caption and its
// place in the tab order. Plain constants, with no toolkit's types, so that a station in any
// toolkit, or none, builds its control from them.
struct ControlDesign
{
    enum class Kind { Label, DrawingBox, NumberBox, Button };

    // A typeface and its size in points. A control with no face keeps the system's default
    // font, at the size the station's system gives it.
    struct Font
    {
        const char *face = nullptr;
        float points = 0;

        constexpr bool IsSystemDefault() const { return face == nullptr; }
    };

    // The control's name in the experiment: lblPresentWord, Picture1, ...
    const char *name = nullptr;
    Kind kind = Kind::Label;
    Geometry place;
    Font font;
    // A button's caption; none for the other kinds.
    const char *caption = nullptr;
    // Whether its text starts centred (a label's alignment may change later).
    bool centred = false;
    // Its place in the tab order; a label never takes the focus, whatever its index.
    int tabIndex = 0;
    // A drawing box's background, 0xRRGGBB.
    unsigned background = 0;

    constexpr bool TakesFocus() const { return kind != Kind::Label; }
};
