// Starts the staying player as the station does, says its process id on standard output and then
// waits to be ended: the test ends it as a kill would, and the player must not outlive it.
//   player_owner.exe PLAYER

#include "platform/windows/StayingPlayer.h"
#include "platform/windows/WideText.h"

#include <cstdio>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2)
        return 2;
    StayingPlayer player(Utf8FromWide(argv[1]), [](const StayingPlayer::Answer &) {});
    const auto ready = player.Start();
    if (!ready || ready->status != 0)
        return 1;
    std::printf("%lu\n", static_cast<unsigned long>(player.ProcessId()));
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
