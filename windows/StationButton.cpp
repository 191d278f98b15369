/*
 * Creates a push button whose BS_NOTIFY style also sends the parent focus notifications.
 */
#include "windows/StationButton.h"

StationButton::StationButton(HWND parent, const ControlDesign &design, const TwipsScale &scale,
                             int id)
    : control(parent, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY, 0, design, scale, id)
{
}
