#pragma once

#include "control/Geometry.h"

// The window itself: its outer placement on the screen, the screen's size, the immediate repaint
// and the end of the program.
class FormWindow
{
public:
    virtual ~FormWindow() = default;
    // Outer position and size (title bar and frame included), in twips.
    virtual Geometry OuterGeometry() const = 0;
    virtual void SetOuterGeometry(const Geometry &geometry) = 0;
    virtual float ScreenWidth() const = 0;
    virtual float ScreenHeight() const = 0;
    // Paints every pending change of the controls on the screen before it returns; handles no
    // mouse or keyboard input meanwhile.
    virtual void MakeVisible() = 0;
    // Asks the program to end with this exit status once the current event has unwound. Files
    // are closed by the caller before.
    virtual void EndProgram(int status) = 0;
};
