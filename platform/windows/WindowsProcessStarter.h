#pragma once

#include "control/ProcessStarter.h"
#include "platform/windows/Win32.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Starts a program file by its path with CreateProcessW, its window minimised: the arguments reach
// it whole by the Windows rules of the command line, and it gets none of this program's handles
// but, for a watched or a run program, the pipe that gathers what it writes on its standard output
// and error for its ending. No handle of a detached program is kept. A watched program is waited
// for by a thread of its own, which hands its ending to the station's window as a message; the
// window then calls DeliverEndings on its own thread, between two events.
class WindowsProcessStarter : public ProcessStarter
{
public:
    WindowsProcessStarter();
    bool StartDetached(const std::string &program,
                       const std::vector<std::string> &arguments) override;
    bool StartWatched(const std::string &program, const std::vector<std::string> &arguments,
                      WhenEnded whenEnded) override;
    std::optional<Ending> Run(const std::string &program,
                              const std::vector<std::string> &arguments) override;

    // Where the endings of watched programs are announced: this message posted to this window.
    void AnnounceTo(HWND window, UINT message);
    // Calls whenEnded of every watched program that has ended since the last call.
    void DeliverEndings();

    struct Endings
    {
        std::mutex lock;
        std::deque<std::pair<WhenEnded, Ending>> ended;
        HWND window = nullptr;
        UINT message = 0;
    };

private:
    std::shared_ptr<Endings> endings;
};
