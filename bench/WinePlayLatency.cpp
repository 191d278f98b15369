// How soon the Windows player sounds under Wine, beside the Linux player, through one sound
// server: a PulseAudio of the benchmark's own with a null sink (see SoundServer.h), whose monitor
// is recorded. The Windows player reaches it through Wine's own PulseAudio driver, the Linux player
// directly.
//
//   wine_play_latency --windows-build DIR [--wine-prefix DIR] [--plays N]
//
// DIR is the Windows build (mplay32.exe and play_requests.exe). The Windows player is started
// under Wine by play_requests.exe with the station's own process start, on a line from here: the
// request is the moment that line is written. The Linux player is started as the Linux station
// starts it. They take turns. Printed: request to the first sound in the recording, for each;
// and, from the Windows player's timing report, request to the first samples waveOut accepted
// (both on the performance counter under Wine).

#include "Percentile.h"
#include "SoundServer.h"

#include "platform/PosixProcessStarter.h"
#include "platform/SystemClock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sndfile.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {
constexpr unsigned SinkRate = 44100;
constexpr int SoundThreshold = 200;
constexpr int WarmUpPlays = 3;
constexpr double TargetMedianMs = 30;

bool WriteWord(const std::string &path)
{
    SF_INFO info {};
    info.samplerate = 22050;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<short> samples(11025);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(
            12000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / info.samplerate));
    const auto frames = static_cast<sf_count_t>(samples.size());
    const bool written = sf_writef_short(file, samples.data(), frames) == frames;
    sf_close(file);
    return written;
}

// play_requests.exe under Wine, spoken to through two pipes.
class Requester
{
public:
    bool start(const std::string &windowsBuild, const std::string &word)
    {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        const std::string requests = windowsBuild + "/play_requests.exe";
        const std::string player = windowsBuild + "/mplay32.exe";
        std::vector<char *> argv {
            const_cast<char *>("/usr/lib/wine/wine64"), const_cast<char *>(requests.c_str()),
            const_cast<char *>(player.c_str()), const_cast<char *>(word.c_str()), nullptr};
        const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        if (spawned != 0)
            return false;
        out = fdopen(toChild[1], "w");
        in = fdopen(fromChild[0], "r");
        return out && in;
    }
    ~Requester()
    {
        if (out)
            fclose(out);
        if (in)
            fclose(in);
        if (child > 0)
            waitpid(child, nullptr, 0);
    }
    // The request's moment here, and the one the counter under Wine gave, in seconds.
    bool request(SystemClock &clock, double &onset, double &counterOnset)
    {
        onset = clock.MonotonicSeconds();
        if (std::fputs("p\n", out) < 0 || std::fflush(out) != 0)
            return false;
        char line[64];
        if (!std::fgets(line, sizeof line, in))
            return false;
        counterOnset = static_cast<double>(std::atoll(line)) * 1e-9;
        return counterOnset > 0;
    }

private:
    pid_t child = -1;
    FILE *out = nullptr;
    FILE *in = nullptr;
};

struct Player
{
    std::string name;
    std::vector<double> latenciesMs;
    int lost = 0;
};

std::vector<long long> ReportedFirstSamples(const std::string &path)
{
    std::vector<long long> found;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        long long ns = -1;
        if (std::sscanf(line.c_str(), "first-samples-ns=%lld", &ns) == 1)
            found.push_back(ns);
    }
    return found;
}
} // namespace

int main(int argc, char **argv)
{
    std::string windowsBuild;
    std::string prefix;
    int plays = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--windows-build") == 0)
            windowsBuild = argv[i + 1];
        else if (std::strcmp(argv[i], "--wine-prefix") == 0)
            prefix = argv[i + 1];
        else if (std::strcmp(argv[i], "--plays") == 0)
            plays = std::max(1, std::atoi(argv[i + 1]));
    }
    if (windowsBuild.empty()) {
        std::fprintf(stderr,
                     "usage: wine_play_latency --windows-build DIR [--wine-prefix DIR] "
                     "[--plays N]\n");
        return 2;
    }
    windowsBuild = std::filesystem::absolute(windowsBuild).string();
    if (prefix.empty())
        prefix = windowsBuild + "/wine-prefix";
    char pattern[] = "/tmp/veltran-wine-play-latency-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string folder = pattern;
    const std::string word = folder + "/poik.wav";
    if (!WriteWord(word))
        return 1;
    SoundServer server(folder + "/pulse");
    std::string error;
    if (!server.start(error)) {
        std::printf("not measured: %s\n", error.c_str());
        return 1;
    }
    for (const auto &[name, value] : server.clientEnvironment())
        setenv(name.c_str(), value.c_str(), 1);
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    const std::string report = folder + "/report.txt";
    setenv("MPLAY32_REPORT_FILE", report.c_str(), 1);
    MonitorRecording recording;
    if (!recording.start(server.address(), "lab.monitor", SinkRate, error)) {
        std::printf("not measured: %s\n", error.c_str());
        return 1;
    }
    Requester wine;
    if (!wine.start(windowsBuild, word)) {
        std::printf("not measured: play_requests.exe does not start under Wine\n");
        return 1;
    }

    // Only the Windows player reports (the Linux one would write its own clock's times there).
    unsetenv("MPLAY32_REPORT_FILE");
    SystemClock clock;
    PosixProcessStarter processes;
    const std::string linuxPlayer = MPLAY32;
    std::vector<Player> players {{"mplay32.exe for Windows, under Wine", {}, 0},
                                 {"mplay32.exe for Linux", {}, 0}};
    // Every request of the Windows player, warm-up plays included, in order: its report's lines
    // come in the same order, one a play.
    std::vector<double> everyCounterOnset;
    const auto rate = static_cast<long long>(SinkRate);
    for (int round = 0; round < WarmUpPlays + plays; ++round) {
        for (std::size_t turn = 0; turn < players.size(); ++turn) {
            const std::size_t which = (turn + static_cast<std::size_t>(round)) % players.size();
            const long long from = std::max(0LL, recording.recorded() - rate / 10);
            double onset = 0;
            double counterOnset = 0;
            const bool started = which == 0
                ? wine.request(clock, onset, counterOnset)
                : (onset = clock.MonotonicSeconds(),
                   processes.StartDetached(linuxPlayer, {"/play", "/close", word}));
            if (!started) {
                std::fprintf(stderr, "%s could not be started\n", players[which].name.c_str());
                return 1;
            }
            long long first = -1;
            while ((first = recording.firstSoundFrom(from, SoundThreshold)) < 0
                   && clock.MonotonicSeconds() < onset + 5)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (first >= 0) {
                // The word lasts half a second; the next play waits for a tenth of silence.
                for (;;) {
                    const long long now = recording.recorded();
                    if (now > first + rate * 6 / 10
                        && recording.firstSoundFrom(now - rate / 10, SoundThreshold) < 0)
                        break;
                    if (clock.MonotonicSeconds() > onset + 8)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (which == 0)
                everyCounterOnset.push_back(counterOnset);
            if (round < WarmUpPlays)
                continue;
            if (first < 0) {
                ++players[which].lost;
                continue;
            }
            players[which].latenciesMs.push_back((recording.timeOf(first) - onset) * 1000);
        }
    }

    std::printf("Request to the first sound the sound server plays (PulseAudio, null sink, its "
                "monitor recorded), %d plays each\n",
                plays);
    std::printf("  %-38s %9s %9s %9s %9s\n", "", "median", "95th", "maximum", "minimum");
    for (Player &p : players) {
        if (p.latenciesMs.empty()) {
            std::printf("  %-38s no play was heard (%d lost)\n", p.name.c_str(), p.lost);
            continue;
        }
        std::printf("  %-38s %6.2f ms %6.2f ms %6.2f ms %6.2f ms", p.name.c_str(),
                    Percentile(p.latenciesMs, 0.5), Percentile(p.latenciesMs, 0.95),
                    *std::max_element(p.latenciesMs.begin(), p.latenciesMs.end()),
                    *std::min_element(p.latenciesMs.begin(), p.latenciesMs.end()));
        if (p.lost)
            std::printf("   %d lost", p.lost);
        std::printf("\n");
    }
    // The Windows player's own report: waveOut taking its first samples, after the request.
    std::vector<double> acceptedMs;
    const std::vector<long long> reported = ReportedFirstSamples(report);
    for (std::size_t i = static_cast<std::size_t>(WarmUpPlays);
         i < reported.size() && i < everyCounterOnset.size(); ++i)
        if (reported[i] > 0)
            acceptedMs.push_back((static_cast<double>(reported[i]) * 1e-9 - everyCounterOnset[i])
                                 * 1000);
    if (!acceptedMs.empty())
        std::printf("  under Wine, request to the first samples waveOut accepts: median %.2f ms\n",
                    Percentile(acceptedMs, 0.5));
    if (!players[0].latenciesMs.empty()) {
        const double median = Percentile(players[0].latenciesMs, 0.5);
        std::printf("  Windows player under Wine, median %.2f ms   (target < %.0f ms: %s)\n",
                    median, TargetMedianMs, median < TargetMedianMs ? "met" : "NOT MET");
    }
    std::filesystem::remove_all(folder);
    return 0;
}
