#pragma once

#include "control/ProcessStarter.h"

#include <string>
#include <vector>

// Starts a program file by its path with posix_spawn: the arguments reach it exactly as given,
// with no shell and no search of PATH. It gets this program's environment and standard streams
// and none of its other open files. Every child is waited for in the background, so none is
// left behind as a zombie, and start returns as soon as the program runs. The child is kept off
// the processor the starting thread runs on at that moment.
class PosixProcessStarter : public ProcessStarter
{
public:
    bool startDetached(const std::string &program,
                       const std::vector<std::string> &arguments) override;
};
