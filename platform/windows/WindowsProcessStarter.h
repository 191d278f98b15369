#pragma once

#include "control/ProcessStarter.h"

#include <string>
#include <vector>

// Starts a program file by its path with CreateProcessW, its window minimised and no handle of
// this program passed on: the arguments reach it whole by the Windows rules of the command line.
// No handle of the started program is kept.
class WindowsProcessStarter : public ProcessStarter
{
public:
    bool startDetached(const std::string &program,
                       const std::vector<std::string> &arguments) override;
};
