// How long after PlaySound's request the subject can hear the word, in two parts.
//
// First, the time from the onset that PlaySound records to the moment the audio device first
// accepts the player's samples, over many plays, and the player's peak memory. ALSA's default
// device is routed to the null device by a configuration written here (ALSA_CONFIG_PATH), so no
// sound card is needed; with --system-audio the machine's own ALSA configuration and device are
// used, as in the lab.
//
// Second, through a sound server as on a lab desktop: a PulseAudio of the benchmark's own with a
// null sink (see SoundServer.h), which the player finds and plays to, and which ALSA's default
// device reaches through the pulse plug-in as the machine's ALSA configuration routes it. The
// time from the request to the first sound in a recording of the sink's monitor, for the player
// and, in the same run and taking turns with it, for `paplay` and for `aplay` (through ALSA) of
// the same file, started the same way. Built without libpulse, the second part is left out.
//
//   play_latency [--plays N] [--server-plays N] [--system-audio] [--no-server] [--server-only]
//                [--player PATH]
//
// --player measures another build of the player than the one built beside this program.
//
// The experiment is a real Form1 with the system's clock and process starter (the window and the
// files are stand-ins); the player tells when its first samples were taken through its timing
// report (MPLAY32_REPORT_FILE).

#include "FakeStation.h"
#include "Percentile.h"
#ifdef VELTRAN_SOUND_SERVER
#include "SoundServer.h"
#endif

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
// Through the sound server: the median to reach, and the rate of the server's sink.
constexpr double TargetServerMedianMs = 30;
constexpr unsigned SinkRate = 44100;
// A sample louder than this is sound; the word's tone reaches it within its second sample.
constexpr int SoundThreshold = 200;

struct Options
{
    int plays = 100;
    int serverPlays = 60;
    bool systemAudio = false;
    bool device = true;
    bool server = true;
    std::string player = MPLAY32;
};

Options ReadOptions(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--plays" && i + 1 < argc)
            options.plays = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--server-plays" && i + 1 < argc)
            options.serverPlays = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--system-audio")
            options.systemAudio = true;
        else if (argument == "--no-server")
            options.server = false;
        else if (argument == "--server-only")
            options.device = false;
        else if (argument == "--player" && i + 1 < argc)
            options.player = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s [--plays N] [--server-plays N] [--system-audio] [--no-server] "
                         "[--server-only] [--player PATH]\n",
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

const char *Verdict(bool met)
{
    return met ? "met" : "MISSED";
}

// The parts of the experiment the benchmark drives: a real Form1 over the system's clock and
// process starter, with stand-ins for the window and the files.
struct Experiment
{
    explicit Experiment(const std::string &folder) { form.ProgramFolder = folder; }
    FakeStation stand;
    SystemClock clock;
    PosixProcessStarter processes;
    const TestingStation station {
        stand.window,  stand.lblPresentWord,  stand.Picture1, stand.txtNumberBox,
        stand.cmdNext, stand.lblInstructions, stand.cmdExit,  stand.messageBox,
        clock,         stand.files,           processes,      stand.random};
    Form1 form {station};
};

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

// Request to the first samples the audio device accepts, as the player reports it.
int MeasureDevice(const Options &options, Experiment &experiment, const std::string &report)
{
    Form1 &form = experiment.form;
    FakeStation &stand = experiment.stand;
    SystemClock &clock = experiment.clock;
    std::vector<double> latenciesMs, requestMs;
    long peakKb = 0;
    int lost = 0;
    for (int play = 0; play < WarmUpPlays + options.plays; ++play) {
        const std::size_t before = ReadReports(report).size();
        form.PlaySound("poik");
        const double returned = clock.MonotonicSeconds();
        const double onset = form.OnsetTime;
        if (!stand.messageBox.shown.empty()) {
            std::fprintf(stderr, "PlaySound failed: %s\n", stand.messageBox.shown.back().c_str());
            return 1;
        }
        // The player reports as it ends; half a second of sound on the null device ends at once,
        // on a real device after half a second.
        std::vector<Reported> reports;
        const double giveUp = clock.MonotonicSeconds() + 5;
        while ((reports = ReadReports(report)).size() == before
               && clock.MonotonicSeconds() < giveUp)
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

#ifdef VELTRAN_SOUND_SERVER
// A program of this machine found on PATH, or "" when there is none.
std::string OnPath(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// One way of playing the word through the sound server, and what it did.
struct ServerPlayer
{
    std::string name;
    std::string program; // "" for PlaySound itself
    std::vector<std::string> arguments;
    std::vector<double> onsets;
    std::vector<long long> firstSound;
    int lost = 0;
    std::vector<double> latenciesMs;
};

// Starts one play and returns its onset: for ours PlaySound's request, for the others the moment
// just before the same process starter starts them.
double StartPlay(ServerPlayer &player, Experiment &experiment)
{
    if (player.program.empty()) {
        experiment.form.PlaySound("poik");
        return experiment.form.OnsetTime;
    }
    const double onset = experiment.clock.MonotonicSeconds();
    if (!experiment.processes.StartDetached(player.program, player.arguments))
        return -1;
    return onset;
}

int MeasureThroughServer(const Options &options, Experiment &experiment, const std::string &report)
{
    const std::string folder = experiment.form.ProgramFolder;
    SoundServer server(folder + "/pulse");
    std::string error;
    if (!server.start(error)) {
        std::printf("Through a sound server: not measured (%s)\n", error.c_str());
        return 0;
    }
    for (const auto &[name, value] : server.clientEnvironment())
        setenv(name.c_str(), value.c_str(), 1);
    MonitorRecording recording;
    if (!recording.start(server.address(), "lab.monitor", SinkRate, error)) {
        std::printf("Through a sound server: not measured (%s)\n", error.c_str());
        return 1;
    }

    const std::string word = folder + "/poik.wav";
    std::vector<ServerPlayer> players;
    players.push_back({"mplay32.exe (PlaySound)", "", {}, {}, {}, 0, {}});
    if (const std::string paplay = OnPath("paplay"); !paplay.empty())
        players.push_back({"paplay", paplay, {word}, {}, {}, 0, {}});
    if (const std::string aplay = OnPath("aplay"); !aplay.empty())
        players.push_back({"aplay", aplay, {"-q", word}, {}, {}, 0, {}});

    const auto rate = static_cast<long long>(SinkRate);
    // The players take turns, each round in another order, so that what the machine does
    // meanwhile falls on all of them alike.
    for (int round = 0; round < WarmUpPlays + options.serverPlays; ++round) {
        for (std::size_t turn = 0; turn < players.size(); ++turn) {
            ServerPlayer &player
                = players[(turn + static_cast<std::size_t>(round)) % players.size()];
            // Nothing played before the request can be its sound; a little of what was recorded
            // just before it is searched too, in case the recording runs behind.
            const long long from = std::max(0LL, recording.recorded() - rate / 10);
            const double onset = StartPlay(player, experiment);
            if (onset < 0 || !experiment.stand.messageBox.shown.empty()) {
                std::fprintf(stderr, "%s could not be started\n", player.name.c_str());
                return 1;
            }
            long long first = -1;
            const double giveUp = onset + 3;
            while ((first = recording.firstSoundFrom(from, SoundThreshold)) < 0
                   && experiment.clock.MonotonicSeconds() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (first < 0) {
                ++player.lost;
                continue;
            }
            // The word lasts half a second; the next play waits for a tenth of silence after it.
            for (;;) {
                const long long now = recording.recorded();
                if (now > first + rate * 6 / 10
                    && recording.firstSoundFrom(now - rate / 10, SoundThreshold) < 0)
                    break;
                if (experiment.clock.MonotonicSeconds() > giveUp + 3)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (round < WarmUpPlays)
                continue;
            player.onsets.push_back(onset);
            player.firstSound.push_back(first);
        }
    }

    // The recording is placed on the clock once all of it is in.
    for (ServerPlayer &player : players)
        for (std::size_t i = 0; i < player.onsets.size(); ++i)
            player.latenciesMs.push_back((recording.timeOf(player.firstSound[i]) - player.onsets[i])
                                         * 1000);

    std::printf("\nRequest to the first sound the sound server plays (PulseAudio, null sink, its "
                "monitor recorded), %d plays each\n",
                options.serverPlays);
    std::printf("  %-24s %9s %9s %9s %9s\n", "", "median", "95th", "maximum", "minimum");
    double fastestReference = 0;
    std::string fastestName;
    for (ServerPlayer &player : players) {
        if (player.latenciesMs.empty()) {
            std::printf("  %-24s no play was heard (%d lost)\n", player.name.c_str(), player.lost);
            continue;
        }
        const double median = Percentile(player.latenciesMs, 0.5);
        std::printf("  %-24s %6.2f ms %6.2f ms %6.2f ms %6.2f ms", player.name.c_str(), median,
                    Percentile(player.latenciesMs, 0.95),
                    *std::max_element(player.latenciesMs.begin(), player.latenciesMs.end()),
                    *std::min_element(player.latenciesMs.begin(), player.latenciesMs.end()));
        if (player.lost)
            std::printf("   %d lost", player.lost);
        std::printf("\n");
        if (!player.program.empty() && (fastestName.empty() || median < fastestReference)) {
            fastestReference = median;
            fastestName = player.name;
        }
    }
    const ServerPlayer &ours = players.front();
    if (ours.latenciesMs.empty())
        return 1;
    const double ourMedian = Percentile(ours.latenciesMs, 0.5);
    if (!fastestName.empty()) {
        const double ratio = ourMedian / fastestReference;
        std::printf("  ours / fastest reference (%s) at the median: %.2f   (target <= 1.0: %s)\n",
                    fastestName.c_str(), ratio, Verdict(ratio <= 1.0));
    }
    std::printf("  ours, median %.2f ms   (target < %.0f ms: %s)\n", ourMedian,
                TargetServerMedianMs, Verdict(ourMedian < TargetServerMedianMs));

    // What the player itself saw: the sound server taking its first samples, matched to the
    // play whose request came last before them.
    std::vector<double> acceptedMs;
    const std::vector<Reported> reports = ReadReports(report);
    for (std::size_t i = 0; i < ours.onsets.size(); ++i)
        for (const Reported &reported : reports) {
            const double accepted = static_cast<double>(reported.firstSamplesNs) * 1e-9;
            if (accepted >= ours.onsets[i] && accepted < ours.onsets[i] + 1) {
                acceptedMs.push_back((accepted - ours.onsets[i]) * 1000);
                break;
            }
        }
    if (!acceptedMs.empty())
        std::printf("  ours, request to the first samples the sound server accepts: median %.2f "
                    "ms\n",
                    Percentile(acceptedMs, 0.5));
    std::printf("  (the sink plays a sound up to %.1f ms after it reaches the monitor)\n",
                MonitorRecording::MonitorLatencyUsec / 1000.0);
    return 0;
}
#else
int MeasureThroughServer(const Options &, Experiment &, const std::string &)
{
    std::printf("Through a sound server: not measured (built without libpulse)\n");
    return 0;
}
#endif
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

    Experiment experiment(folder);
    if (options.device) {
        if (!options.systemAudio) {
            const std::string config = folder + "/asound.conf";
            std::ofstream(config) << "pcm.null { type null }\npcm.!default { type null }\n";
            setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
            // Nor does the player find a sound server of this machine's to play to instead.
            setenv("PULSE_SERVER", "", 1);
            setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        }
        if (const int status = MeasureDevice(options, experiment, report); status != 0)
            return status;
        unsetenv("ALSA_CONFIG_PATH");
    }
    if (options.server)
        return MeasureThroughServer(options, experiment, report);
    return 0;
}
