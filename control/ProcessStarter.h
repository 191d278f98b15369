#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Starts a program as a separate process from an argument vector (never through a shell). Returns
// false (or nothing) when the program could not be started.
class ProcessStarter
{
public:
    // How a program ended: its exit status (128 + the signal's number when a signal ended it) and
    // what it wrote on its standard output and error.
    struct Ending
    {
        int status = 0;
        std::string said;
    };
    using WhenEnded = std::function<void(const Ending &)>;

    virtual ~ProcessStarter() = default;
    // Does not wait for the program.
    virtual bool StartDetached(const std::string &program,
                               const std::vector<std::string> &arguments)
        = 0;
    // Does not wait for the program either; once it has ended, whenEnded is called with how, on
    // the station's own thread, between two events.
    virtual bool StartWatched(const std::string &program, const std::vector<std::string> &arguments,
                              WhenEnded whenEnded)
        = 0;
    // Waits until the program has ended.
    virtual std::optional<Ending> Run(const std::string &program,
                                      const std::vector<std::string> &arguments)
        = 0;
};
