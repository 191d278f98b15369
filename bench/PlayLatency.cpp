// How long after PlaySound's request the subject can hear the word: the time from the onset that
// PlaySound records to the moment the audio device first accepts the player's samples, over many
// plays, and the player's peak memory.
//
//   play_latency [--plays N] [--system-audio] [--player PATH]
//
// By default ALSA's default device is routed to the null device by a configuration written here
// (ALSA_CONFIG_PATH), so no sound card is needed. With --system-audio the machine's own ALSA
// configuration and device are used, as in the lab. --player measures another build of the
// player than the one built beside this program.
//
// The experiment is a real Form1 with the system's clock and process starter (the window and the
// files are stand-ins); the player tells when its first samples were taken through its timing
// report (MPLAY32_REPORT_FILE).

#include "FakeStation.h"

#include "control/Form1.h"
#include "platform/PosixProcessStarter.h"
#include "platform/SystemClock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sndfile.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr double TargetMedianMs = 6;
constexpr double Target95Ms = 10;
constexpr double TargetMemoryMb = 10;
constexpr int WarmUpPlays = 5;

struct Options
{
    int plays = 100;
    bool systemAudio = false;
    std::string player = MPLAY32;
};

Options ReadOptions(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--plays" && i + 1 < argc)
            options.plays = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--system-audio")
            options.systemAudio = true;
        else if (argument == "--player" && i + 1 < argc)
            options.player = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--plays N] [--system-audio] [--player PATH]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    return options;
}

// Half a second of a 440 Hz tone, 16-bit mono at 22050 Hz, the form espeak-ng gives the words.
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

struct Reported
{
    long long firstSamplesNs = -1;
    long peakKb = 0;
};

std::vector<Reported> ReadReports(const std::string &path)
{
    std::vector<Reported> reports;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        Reported r;
        long long frames = 0;
        if (std::sscanf(line.c_str(), "first-samples-ns=%lld peak-rss-kb=%ld frames=%lld",
                        &r.firstSamplesNs, &r.peakKb, &frames)
            == 3)
            reports.push_back(r);
    }
    return reports;
}

double Percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    // The nearest rank: the smallest value that at least this share of all values do not exceed.
    const auto rank
        = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

const char *Verdict(bool met)
{
    return met ? "met" : "MISSED";
}

// The benchmark's program folder, removed however the benchmark ends.
struct ScratchFolder
{
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};
} // namespace

int main(int argc, char **argv)
{
    const Options options = ReadOptions(argc, argv);

    if (access(options.player.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "no player to measure at %s\n", options.player.c_str());
        return 1;
    }
    char pattern[] = "/tmp/veltran-play-latency-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const ScratchFolder scratch {pattern};
    const std::string &folder = scratch.path;
    std::filesystem::copy_file(options.player, folder + "/mplay32.exe");
    if (!WriteWord(folder + "/poik.wav")) {
        std::fprintf(stderr, "cannot write the sound file\n");
        return 1;
    }
    const std::string report = folder + "/report.txt";
    setenv("MPLAY32_REPORT_FILE", report.c_str(), 1);
    if (!options.systemAudio) {
        const std::string config = folder + "/asound.conf";
        std::ofstream(config) << "pcm.null { type null }\npcm.!default { type null }\n";
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    }

    FakeStation stand;
    SystemClock clock;
    PosixProcessStarter processes;
    const TestingStation station {
        stand.window,  stand.lblPresentWord,  stand.Picture1, stand.txtNumberBox,
        stand.cmdNext, stand.lblInstructions, stand.cmdExit,  stand.messageBox,
        clock,         stand.files,           processes,      stand.random};
    Form1 form(station);
    form.ProgramFolder = folder;

    std::vector<double> latenciesMs, requestMs;
    long peakKb = 0;
    int lost = 0;
    for (int play = 0; play < WarmUpPlays + options.plays; ++play) {
        const std::size_t before = ReadReports(report).size();
        form.PlaySound("poik");
        const double returned = clock.monotonicSeconds();
        const double onset = form.OnsetTime;
        if (!stand.messageBox.shown.empty()) {
            std::fprintf(stderr, "PlaySound failed: %s\n", stand.messageBox.shown.back().c_str());
            return 1;
        }
        // The player reports as it ends; half a second of sound on the null device ends at once,
        // on a real device after half a second.
        std::vector<Reported> reports;
        const double giveUp = clock.monotonicSeconds() + 5;
        while ((reports = ReadReports(report)).size() == before
               && clock.monotonicSeconds() < giveUp)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        if (reports.size() == before || reports.back().firstSamplesNs < 0) {
            ++lost;
            if (lost == play + 1 && lost == WarmUpPlays) {
                std::fprintf(stderr, "the player plays nothing here (its messages are above)\n");
                return 1;
            }
            continue;
        }
        if (play < WarmUpPlays)
            continue;
        latenciesMs.push_back((static_cast<double>(reports.back().firstSamplesNs) * 1e-9 - onset)
                              * 1000);
        requestMs.push_back((returned - onset) * 1000);
        peakKb = std::max(peakKb, reports.back().peakKb);
        // Lets the last player leave before the next request.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Every player has been waited for by now; the largest of them, seen from outside.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    rusage children {};
    getrusage(RUSAGE_CHILDREN, &children);

    if (latenciesMs.empty()) {
        std::fprintf(stderr, "no play reported its first samples (%d lost)\n", lost);
        return 1;
    }

    const double median = Percentile(latenciesMs, 0.5);
    const double p95 = Percentile(latenciesMs, 0.95);
    const double maximum = *std::max_element(latenciesMs.begin(), latenciesMs.end());
    const double minimum = *std::min_element(latenciesMs.begin(), latenciesMs.end());
    const double mean = std::accumulate(latenciesMs.begin(), latenciesMs.end(), 0.0)
        / static_cast<double>(latenciesMs.size());
    const double peakMb = static_cast<double>(peakKb) / 1024;
    const double childrenMb = static_cast<double>(children.ru_maxrss) / 1024;

    std::printf("Request to first samples accepted by the audio device (%s), %zu plays",
                options.systemAudio ? "this machine's ALSA device" : "ALSA null device",
                latenciesMs.size());
    if (lost)
        std::printf(", %d lost", lost);
    std::printf("\n");
    std::printf("  median   %7.3f ms   (target < %.0f ms: %s)\n", median, TargetMedianMs,
                Verdict(median < TargetMedianMs));
    std::printf("  95th     %7.3f ms   (target < %.0f ms: %s)\n", p95, Target95Ms,
                Verdict(p95 < Target95Ms));
    std::printf("  maximum  %7.3f ms\n", maximum);
    std::printf("  minimum  %7.3f ms, mean %.3f ms\n", minimum, mean);
    std::printf("PlaySound's own time (request to return): median %.3f ms, maximum %.3f ms\n",
                Percentile(requestMs, 0.5), *std::max_element(requestMs.begin(), requestMs.end()));
    std::printf("Player peak memory: %.2f MB as it reports, %.2f MB as waited for   (target < %.0f "
                "MB: %s)\n",
                peakMb, childrenMb, TargetMemoryMb,
                Verdict(std::max(peakMb, childrenMb) < TargetMemoryMb));
    return 0;
}
