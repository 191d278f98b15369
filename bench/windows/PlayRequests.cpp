// The Windows half of bench/WinePlayLatency.cpp: under Wine, starts mplay32.exe on the sound file
// each time a line arrives on standard input, as the experiment's PlaySound starts it (the same
// process start), and answers with the performance counter's time of the request in nanoseconds.
//   play_requests.exe PLAYER SOUND

#include "platform/windows/WideText.h"
#include "platform/windows/Win32.h"
#include "platform/windows/WindowsClock.h"
#include "platform/windows/WindowsProcessStarter.h"

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 3)
        return 2;
    const std::string player = Utf8FromWide(argv[1]);
    const std::string sound = Utf8FromWide(argv[2]);
    WindowsClock clock;
    WindowsProcessStarter processes;
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        const double onset = clock.MonotonicSeconds();
        const bool started = processes.StartDetached(player, {"/play", "/close", sound});
        std::printf("%lld\n", started ? static_cast<long long>(onset * 1e9) : -1LL);
        std::fflush(stdout);
    }
    return 0;
}
