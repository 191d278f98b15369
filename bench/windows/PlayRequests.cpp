// The Windows half of bench/WinePlayLatency.cpp: under Wine, plays the sound file each time a line
// arrives on standard input, as the Windows station plays a word, and answers with the performance
// counter's time of the request in nanoseconds.
//   play_requests.exe PLAYER SOUND          starts mplay32.exe for every word, through the
//                                           station's process start (as a station once did)
//   play_requests.exe PLAYER SOUND /stay    sends every word to one player started at the
//                                           beginning and kept running (as the station does)

#include "platform/windows/StayingPlayer.h"
#include "platform/windows/WideText.h"
#include "platform/windows/Win32.h"
#include "platform/windows/WindowsClock.h"
#include "platform/windows/WindowsProcessStarter.h"

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 3 && !(argc == 4 && std::wstring(argv[3]) == L"/stay"))
        return 2;
    const std::string player = Utf8FromWide(argv[1]);
    const std::string sound = Utf8FromWide(argv[2]);
    WindowsClock clock;
    WindowsProcessStarter processes;
    StayingPlayer staying(player, [](const StayingPlayer::Answer &answer) {
        if (answer.ending.status != 0 || answer.playerEnded)
            std::fprintf(stderr, "play_requests.exe: the player failed: %s\n",
                         answer.ending.said.c_str());
    });
    const bool stay = argc == 4;
    if (stay) {
        const auto ready = staying.Start();
        if (!ready || ready->status != 0) {
            std::fprintf(stderr, "play_requests.exe: the staying player did not start: %s\n",
                         ready ? ready->said.c_str() : "");
            return 1;
        }
    }
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        const double onset = clock.MonotonicSeconds();
        const bool started = stay ? staying.Play(sound, "poik")
                                  : processes.StartDetached(player, {"/play", "/close", sound});
        std::printf("%lld\n", started ? static_cast<long long>(onset * 1e9) : -1LL);
        std::fflush(stdout);
    }
    return 0;
}
