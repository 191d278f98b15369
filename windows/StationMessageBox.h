#pragma once

#include "control/MessageBox.h"
#include "platform/windows/Win32.h"

// The run's messages: a task-modal MessageBoxW with one OK button, titled with the program's
// caption, its text shown from Windows-1252. Every window of the program is disabled while it is
// open, so no press reaches the experiment meanwhile. It is owned by the experiment's window, which
// is active again when it closes and gives the keyboard back to the control that had it.
class StationMessageBox : public MessageBox
{
public:
    explicit StationMessageBox(HWND owner)
        : owner(owner)
    {
    }
    void Show(const std::string &text) override;

private:
    HWND owner;
};
