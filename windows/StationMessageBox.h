#pragma once

#include "control/MessageBox.h"

// The run's messages: a task-modal MessageBoxW with one OK button, titled with the program's
// caption, its text shown from Windows-1252. Every window of the program is disabled while it is
// open, so no press reaches the experiment meanwhile.
class StationMessageBox : public MessageBox
{
public:
    void show(const std::string &text) override;
};
