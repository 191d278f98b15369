#pragma once

#include "control/ProcessStarter.h"

#include <memory>
#include <string>
#include <vector>

// Starts a program file by its path with posix_spawn: the arguments reach it exactly as given,
// with no shell and no search of PATH. It gets this program's environment and none of its other
// open files; a detached program gets its standard streams too, while what a watched or a run
// program writes on its standard output and error is gathered for its ending (and passed on to
// this program's standard error when it failed). Every child is waited for in the background, so
// none is left behind as a zombie, and a start returns as soon as the program runs. The child is
// kept off the processor the starting thread runs on at that moment.
class PosixProcessStarter : public ProcessStarter
{
public:
    PosixProcessStarter();
    bool StartDetached(const std::string &program,
                       const std::vector<std::string> &arguments) override;
    bool StartWatched(const std::string &program, const std::vector<std::string> &arguments,
                      WhenEnded whenEnded) override;
    std::optional<Ending> Run(const std::string &program,
                              const std::vector<std::string> &arguments) override;

    // Becomes readable once a watched program has ended; the station then calls DeliverEndings
    // on its own thread, which calls the programs' whenEnded.
    int EndingsDescriptor() const;
    void DeliverEndings();

    struct Endings;

private:
    std::shared_ptr<Endings> endings;
};
