// How soon the Windows player sounds under Wine, beside the Linux player, through one sound
// server: a PulseAudio of the benchmark's own with a null sink (see SoundServer.h), whose monitor
// is recorded. The Windows player reaches it through Wine's own PulseAudio driver, the Linux player
// directly.
//
//   wine_play_latency --windows-build DIR [--wine-prefix DIR] [--plays N]
//
// DIR is the Windows build (mplay32.exe and play_requests.exe). Under Wine, play_requests.exe
// plays the word on a line from here, in two ways: the player that stays running, as the Windows
// station plays a word (one mplay32.exe /stay started at the beginning, sent every word), and a
// player started for every word with the station's process start, as the station once did. The
// request is the moment the line is written. The Linux player is started as the Linux station
// starts it. The three take turns. Printed: request to the first sound in the recording, for
// each; and, from the Windows players' timing reports, request to the first samples waveOut
// accepted (both on the performance counter under Wine).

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
    bool start(const std::string &windowsBuild, const std::string &word, bool stay)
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
            const_cast<char *>("/usr/lib/wine/wine64"),   const_cast<char *>(requests.c_str()),
            const_cast<char *>(player.c_str()),           const_cast<char *>(word.c_str()),
            stay ? const_cast<char *>("/stay") : nullptr, nullptr};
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
    // Its requester under Wine, and the file its timing report goes to; none for the Linux player.
    Requester *wine = nullptr;
    std::string report;
    std::vector<double> latenciesMs;
    int lost = 0;
    // Every request of a Windows player, warm-up plays included, in order: its report's lines
    // come in the same order, one a play.
    std::vector<double> everyCounterOnset;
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
    MonitorRecording recording;
    if (!recording.start(server.address(), "lab.monitor", SinkRate, error)) {
        std::printf("not measured: %s\n", error.c_str());
        return 1;
    }
    Requester staying;
    Requester perWord;
    std::vector<Player> players(3);
    players[0].name = "mplay32.exe for Windows, staying";
    players[0].wine = &staying;
    players[0].report = folder + "/report-staying.txt";
    players[1].name = "mplay32.exe for Windows, one a word";
    players[1].wine = &perWord;
    players[1].report = folder + "/report-per-word.txt";
    players[2].name = "mplay32.exe for Linux";
    for (Player &p : players) {
        if (!p.wine)
            continue;
        // Each Windows player's report goes to a file of its own.
        setenv("MPLAY32_REPORT_FILE", p.report.c_str(), 1);
        if (!p.wine->start(windowsBuild, word, p.wine == &staying)) {
            std::printf("not measured: play_requests.exe does not start under Wine\n");
            return 1;
        }
    }
    // Only the Windows players report (the Linux one would write its own clock's times there).
    unsetenv("MPLAY32_REPORT_FILE");
    SystemClock clock;
    PosixProcessStarter processes;
    const std::string linuxPlayer = MPLAY32;
    const auto rate = static_cast<long long>(SinkRate);
    for (int round = 0; round < WarmUpPlays + plays; ++round) {
        for (std::size_t turn = 0; turn < players.size(); ++turn) {
            const std::size_t which = (turn + static_cast<std::size_t>(round)) % players.size();
            const long long from = std::max(0LL, recording.recorded() - rate / 10);
            double onset = 0;
            double counterOnset = 0;
            Player &player = players[which];
            const bool started = player.wine
                ? player.wine->request(clock, onset, counterOnset)
                : (onset = clock.MonotonicSeconds(),
                   processes.StartDetached(linuxPlayer, {"/play", "/close", word}));
            if (!started) {
                std::fprintf(stderr, "%s could not be started\n", player.name.c_str());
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
            if (player.wine)
                player.everyCounterOnset.push_back(counterOnset);
            if (round < WarmUpPlays)
                continue;
            if (first < 0) {
                ++player.lost;
                continue;
            }
            player.latenciesMs.push_back((recording.timeOf(first) - onset) * 1000);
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
    // The Windows players' own reports: waveOut taking its first samples, after the request.
    for (const Player &p : players) {
        if (!p.wine)
            continue;
        std::vector<double> acceptedMs;
        const std::vector<long long> reported = ReportedFirstSamples(p.report);
        for (std::size_t i = static_cast<std::size_t>(WarmUpPlays);
             i < reported.size() && i < p.everyCounterOnset.size(); ++i)
            if (reported[i] > 0)
                acceptedMs.push_back(
                    (static_cast<double>(reported[i]) * 1e-9 - p.everyCounterOnset[i]) * 1000);
        if (!acceptedMs.empty())
            std::printf("  %s, request to the first samples waveOut accepts: median %.2f ms\n",
                        p.name.c_str(), Percentile(acceptedMs, 0.5));
    }
    if (!players[0].latenciesMs.empty()) {
        const double median = Percentile(players[0].latenciesMs, 0.5);
        std::printf("  Windows player as the station plays, under Wine, median %.2f ms   (target < "
                    "%.0f ms: %s)\n",
                    median, TargetMedianMs, median < TargetMedianMs ? "met" : "NOT MET");
    }
    std::filesystem::remove_all(folder);
    return 0;
}
