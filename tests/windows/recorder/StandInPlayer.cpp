// Stands in for mplay32.exe /stay in the staying player's tests, failing as a real one may:
//   stand_in_player.exe /stay
// With VELTRAN_STAND_IN=no-device in its environment it says that no audio device opens and ends
// with 1, as a player on a PC without one does; with VELTRAN_STAND_IN=deaf it says "ready" and
// then listens no more, as a player stuck in a driver would. Otherwise it says "ready", takes one
// line, says that the device went away and ends with 3 before it answers for it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <windows.h>

int wmain(int, wchar_t **)
{
    const char *as = std::getenv("VELTRAN_STAND_IN");
    if (as && std::strcmp(as, "no-device") == 0) {
        std::printf("mplay32.exe: no audio device can be opened (waveOut error 2, 0 devices)\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    if (as && std::strcmp(as, "deaf") == 0)
        for (;;)
            Sleep(INFINITE);
    char line[4096];
    if (!std::fgets(line, sizeof line, stdin))
        return 0;
    std::printf("mplay32.exe: the audio device went away\n");
    std::fflush(stdout);
    return 3;
}
