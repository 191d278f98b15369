#pragma once

#include "control/ControlDesign.h"

#include <cstddef>
#include <iterator>

// The experiment's window as it was designed: its caption, its client area and the six controls
// at their places, sizes and fonts, in twips (1/1440 inch). Every station lays its window out
// from here before start-up; start-up then centres it and, on a short screen, scales it.
// Constants only, usable in constant expressions, so a plain Win32 program can take them as they
// are (the texts are ASCII: any code page reads them alike).
namespace FormDesign {

inline constexpr const char *Caption = "Veltran experiment -- how do pretend words sound?";

inline constexpr float ClientWidth = 15105;
inline constexpr float ClientHeight = 12930;

// The allowance for the frame a desktop draws around the client area: the two side borders
// together, the title bar with the top border, and the whole height of the frame.
inline constexpr float FrameWidth = 120;
inline constexpr float TitleBarHeight = 345;
inline constexpr float FrameHeight = 405;

// The outer window, title bar and frame included, at design size. A short screen's scale factor
// is reckoned against its height.
inline constexpr Geometry Outer {0, 0, ClientWidth + FrameWidth, ClientHeight + FrameHeight};

// The controls' typeface, where a control does not keep the system's default font.
inline constexpr const char *ControlFace = "MS Sans Serif";
inline constexpr ControlDesign::Font SystemFont {};

using Kind = ControlDesign::Kind;

inline constexpr ControlDesign lblPresentWord {.name = "lblPresentWord",
                                               .kind = Kind::Label,
                                               .place = {3480, 240, 7455, 855},
                                               .font = {ControlFace, 24},
                                               .centred = true,
                                               .tabIndex = 3};
inline constexpr ControlDesign Picture1 {.name = "Picture1",
                                         .kind = Kind::DrawingBox,
                                         .place = {360, 1320, 14415, 2535},
                                         .font = SystemFont,
                                         .tabIndex = 1,
                                         .background = 0xFFFFFF};
inline constexpr ControlDesign txtNumberBox {.name = "txtNumberBox",
                                             .kind = Kind::NumberBox,
                                             .place = {5160, 4080, 2295, 855},
                                             .font = {ControlFace, 24},
                                             .centred = true,
                                             .tabIndex = 4};
// It holds the focus when the window opens.
inline constexpr ControlDesign cmdNext {.name = "cmdNext",
                                        .kind = Kind::Button,
                                        .place = {7560, 4080, 2295, 855},
                                        .font = {ControlFace, 13.5f},
                                        .caption = "Next",
                                        .tabIndex = 0};
// Its alignment is set by every instruction posted.
inline constexpr ControlDesign lblInstructions {.name = "lblInstructions",
                                                .kind = Kind::Label,
                                                .place = {1920, 5640, 11175, 6735},
                                                .font = {ControlFace, 13.5f},
                                                .tabIndex = 5};
// Beyond the right edge of the client area: not to be seen at the design size.
inline constexpr ControlDesign cmdExit {.name = "cmdExit",
                                        .kind = Kind::Button,
                                        .place = {16200, 12240, 1575, 495},
                                        .font = SystemFont,
                                        .caption = "Exit",
                                        .tabIndex = 2};

// All six, in the order of their tab indices: a station that makes its controls in this order
// has its tab order without sorting them.
inline constexpr const ControlDesign *Controls[]
    = {&cmdNext, &Picture1, &cmdExit, &lblPresentWord, &txtNumberBox, &lblInstructions};
static_assert(
    [] {
        for (std::size_t i = 1; i < std::size(Controls); ++i)
            if (Controls[i - 1]->tabIndex >= Controls[i]->tabIndex)
                return false;
        return true;
    }(),
    "the controls are listed in the order of their tab indices");

} // namespace FormDesign
