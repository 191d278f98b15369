#pragma once

#include <string>
#include <vector>

// The command line of veltran-companion, its arguments in UTF-8 after the command's name. terminal:
// standard error is a terminal. Returns the exit status.
int RunCompanion(const std::vector<std::string> &args, bool terminal);
