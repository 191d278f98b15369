#pragma once

#include <string>
#include <vector>

// Starts a program as a separate process from an argument vector (never through a shell) and
// does not wait for it. Returns false when the program could not be started.
class ProcessStarter
{
public:
    virtual ~ProcessStarter() = default;
    virtual bool startDetached(const std::string &program,
                               const std::vector<std::string> &arguments)
        = 0;
};
