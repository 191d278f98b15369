// web_latency: how honest the browser edition's recorded latencies are, beside a minimal jsPsych
// page in the same Chromium. Chromium is shown on an X server of the benchmark's own (Xvfb, not
// headless, so its pixels are on the server), the subject's hands are XTEST, and the stimulus is
// watched on the server's pixels as a software photodiode; the true interval runs from the moment
// the stimulus is on the screen to the moment the response's input event was made. Printed: the
// recorded latency minus the true interval, median, p95 and max, for
//   - a line shown, answered by a typed number and Enter (calibration line to no.);
//   - a line shown, answered by a typed number and a click of Next;
//   - a number shown, answered by a line drawn (the release; calibration no. to line);
//   - jsPsych: a bar shown, answered by Enter (html-keyboard-response) or by a click
//     (html-button-response).
//   - a word's sound, answered by a typed number and Enter (training and testing phase 1): the
//     sound is heard on the monitor of a null sink of a PulseAudio server of the benchmark's own
//     and dated at the moment the sink plays it (SinkClock.h); beside it, against the moment it
//     reached the benchmark, as it was taken before.
//
// Beside them, how far the benchmark's own readings may be off, and the page's largest errors.
//
//   web_latency [--runs N] [--trials N] [--seed N]   (6 runs of the page, 100 jsPsych trials)

#include "../Percentile.h"
#include "../latency/XStation.h"
#ifdef VELTRAN_SOUND_SERVER
#include "SinkClock.h"
#endif

#include "control/FormDesign.h"
#include "stimuli/WordListFile.h"
#include "web/RunSounds.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr int ScreenWidth = 1600;
constexpr int ScreenHeight = 1200;
constexpr double TwipsPerPixel = 15;
constexpr double StepTimeout = 20;
constexpr double TargetMedianMs = 2;
constexpr double TargetP95Ms = 8;

struct Options
{
    int runs = 6;
    int trials = 100;
    unsigned seed = 1;
};

Options ReadOptions(int argc, char **argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--runs")
            o.runs = std::atoi(argv[i + 1]);
        else if (a == "--trials")
            o.trials = std::atoi(argv[i + 1]);
        else if (a == "--seed")
            o.seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
    }
    return o;
}

void Sleep(double seconds)
{
    if (seconds > 0)
        usleep(static_cast<useconds_t>(seconds * 1e6));
}

std::string Read(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program of the benchmark's own, ended with the object. It runs in a session of its own, as a
// desktop starts an X server, a browser or a sound server: where the kernel schedules each session
// as a group (autogroup, Debian's default), they then do not queue behind a build started in a
// terminal, whose session is another group.
class Child
{
public:
    Child(std::vector<std::string> words, const std::string &display, const fs::path &output)
    {
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            setsid();
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (!display.empty())
                setenv("DISPLAY", display.c_str(), 1);
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        if (pid < 0)
            throw std::runtime_error("fork failed");
    }
    ~Child()
    {
        if (pid > 0) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

private:
    pid_t pid = -1;
};

// Waits until the text appears in the file; returns the file's contents.
std::string WaitFor(const fs::path &file, const std::string &text, double seconds)
{
    const double deadline = MonotonicSeconds() + seconds;
    while (MonotonicSeconds() < deadline) {
        const std::string contents = Read(file);
        if (contents.find(text) != std::string::npos)
            return contents;
        Sleep(0.02);
    }
    throw std::runtime_error("waited in vain for \"" + text + "\" in " + file.string());
}

Window FindWindowNamed(Display *dpy, Window under, const std::string &prefix)
{
    if (WindowName(dpy, under).rfind(prefix, 0) == 0)
        return under;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, under, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        found = FindWindowNamed(dpy, children[i], prefix);
    if (children)
        XFree(children);
    return found;
}

std::vector<std::string> ChromiumArguments(const fs::path &profile, const std::string &url)
{
    std::vector<std::string> words {"/usr/bin/chromium",
                                    "--kiosk",
                                    "--disable-gpu",
                                    "--no-first-run",
                                    "--disable-background-networking",
                                    "--disable-component-update",
                                    "--disable-sync",
                                    "--disable-features=Translate",
                                    "--enable-logging=stderr",
                                    "--v=0",
                                    "--user-data-dir=" + profile.string(),
                                    "--window-position=0,0",
                                    "--window-size=" + std::to_string(ScreenWidth) + ","
                                        + std::to_string(ScreenHeight)};
    if (geteuid() == 0)
        words.push_back("--no-sandbox");
    words.push_back(url);
    return words;
}

// Where the page's controls stand: the window at its design size centred on the page, its
// client area centred in it, each control at its design place.
PixelRect Control(double left, double top, double width, double height, int inset = 0)
{
    const Geometry &outer = FormDesign::Outer;
    const double clientLeft
        = ((ScreenWidth * TwipsPerPixel - outer.width) / 2 + FormDesign::FrameWidth / 2)
        / TwipsPerPixel;
    const double clientTop
        = ((ScreenHeight * TwipsPerPixel - outer.height) / 2 + FormDesign::FrameHeight / 2)
        / TwipsPerPixel;
    return {static_cast<int>(std::lround(clientLeft + left / TwipsPerPixel)) + inset,
            static_cast<int>(std::lround(clientTop + top / TwipsPerPixel)) + inset,
            static_cast<int>(std::lround(width / TwipsPerPixel)) - 2 * inset,
            static_cast<int>(std::lround(height / TwipsPerPixel)) - 2 * inset};
}

PixelRect Control(const ControlDesign &design, int inset = 0)
{
    const Geometry &g = design.place;
    return Control(g.left, g.top, g.width, g.height, inset);
}

// A sound for every word: a tone of 0.3 s whose first sample is already loud, so the moment the
// sound starts is the moment it is heard.
void WriteTone(const fs::path &file)
{
    constexpr int rate = 48000;
    constexpr int count = rate * 3 / 10;
    std::string data;
    for (int i = 0; i < count; ++i) {
        const auto v = static_cast<std::int16_t>(12000 * std::cos(2 * M_PI * 440 * i / rate));
        data.push_back(static_cast<char>(v & 0xFF));
        data.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    auto word32 = [](std::uint32_t v) {
        return std::string {static_cast<char>(v), static_cast<char>(v >> 8),
                            static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    auto word16 = [](std::uint16_t v) {
        return std::string {static_cast<char>(v), static_cast<char>(v >> 8)};
    };
    std::ofstream out(file, std::ios::binary);
    out << "RIFF" << word32(static_cast<std::uint32_t>(36 + data.size())) << "WAVEfmt "
        << word32(16) << word16(1) << word16(1) << word32(rate) << word32(rate * 2) << word16(2)
        << word16(16) << "data" << word32(static_cast<std::uint32_t>(data.size())) << data;
}

// The display of the benchmark's screen, for a picture of it when something goes wrong.
std::string ScreenName;

void KeepPicture(const char *why)
{
    const std::string file = "/tmp/web_latency-" + std::to_string(getpid()) + ".png";
    const std::string command
        = "import -window root -display " + ScreenName + " " + file + " 2>/dev/null";
    if (std::system(command.c_str()) == 0)
        std::fprintf(stderr, "web_latency: %s; the screen is in %s\n", why, file.c_str());
}

// A true interval, and how far the benchmark's own reading of it may be off: half the round trip
// of the input it made plus half the time between the two screen reads around the onset.
struct Interval
{
    std::string series;
    double seconds;
    double uncertainty;
    // For a sound: the interval from the moment its first sample reached the benchmark.
    double fromArrival = NAN;
};

struct Figures
{
    std::map<std::string, std::vector<double>> differencesMs;
    // Per measured response: recorded minus true, and the reading's own uncertainty (ms).
    std::vector<std::pair<double, double>> pageMs, jsPsychMs, soundMs;
    std::vector<double> photodiodeMs;
    // For each word the page played: how far the audio clock's readings it read the onset from
    // lay off their line (ms), their median, p95 and largest, and how many readings there were.
    std::vector<double> clockMedianMs, clockP95Ms, clockMaxMs, clockReadings;
    // For each word heard on the monitor: the moment the sink played it less the moment it
    // reached the benchmark, the sink's and the source's latencies as the server told them, and
    // how far the pairings that dated it lay apart (ms).
    std::vector<double> playedLessArrivedMs, sinkLatencyMs, sourceLatencyMs, pairingSpreadMs;
    int missed = 0;
};

// The page logs, for every word it plays, how far the readings of its audio clock lie off the
// line it reads the onset from; Chromium writes the page's log to its standard error.
void ReadAudioClockLog(const fs::path &log, Figures &fig)
{
    std::ifstream in(log);
    const std::string mark = "veltran audio clock {";
    std::string line;
    auto field = [](const std::string &text, const std::string &name) {
        const auto at = text.find("\"" + name + "\":");
        return at == std::string::npos ? NAN : std::atof(text.c_str() + at + name.size() + 3);
    };
    while (std::getline(in, line)) {
        const auto at = line.find(mark);
        if (at == std::string::npos)
            continue;
        const std::string json = line.substr(at + mark.size() - 1);
        fig.clockReadings.push_back(field(json, "readings"));
        fig.clockMedianMs.push_back(field(json, "median"));
        fig.clockP95Ms.push_back(field(json, "p95"));
        fig.clockMaxMs.push_back(field(json, "max"));
    }
}

#ifdef VELTRAN_SOUND_SERVER
// The sound as it leaves the page: Chromium plays into a null sink of a PulseAudio server of the
// benchmark's own, whose monitor is read back (SinkClock.h): a sound's onset is the moment the
// sink played its first loud sample, and, beside it, the moment that sample reached the
// benchmark.
class SoundWatch
{
public:
    SoundWatch(const fs::path &scratch)
        : socket(scratch / "pulse.sock")
    {
        const fs::path script = scratch / "pulse.pa";
        std::ofstream(script) << "load-module module-null-sink sink_name=bench rate=48000\n"
                              << "load-module module-native-protocol-unix socket="
                              << socket.string() << " auth-anonymous=1\nset-default-sink bench\n";
        setenv("HOME", scratch.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", scratch.c_str(), 1);
        server = std::make_unique<Child>(
            std::vector<std::string> {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                      "--use-pid-file=no", "-F", script.string()},
            "", scratch / "pulseaudio.log");
        for (int i = 0; i < 100 && !fs::exists(socket); ++i)
            Sleep(0.05);
        if (!fs::exists(socket))
            throw std::runtime_error("PulseAudio did not start");
        const std::string address = "unix:" + socket.string();
        setenv("PULSE_SERVER", address.c_str(), 1);
        monitor = std::make_unique<SinkClock>(address, "bench.monitor");
    }
    ~SoundWatch()
    {
        monitor.reset();
        unsetenv("PULSE_SERVER");
    }

    // The first sound after since; waits for it.
    SinkClock::Onset onsetAfter(double since)
    {
        return monitor->onsetAfter(since, 300, StepTimeout);
    }

private:
    fs::path socket;
    std::unique_ptr<Child> server;
    std::unique_ptr<SinkClock> monitor;
};
#else
// Without libpulse no sound is heard: the calibration alone is measured.
class SoundWatch
{
public:
    explicit SoundWatch(const fs::path &) { throw std::runtime_error("built without libpulse"); }
    struct Heard
    {
        double played, arrived, sinkLatency, sourceLatency, spread;
    };
    Heard onsetAfter(double) { return {}; }
};
#endif

// Watches the region from now until it differs from its pixels before and holds at least
// darkest dark pixels; returns the moment it changed and how far that may be off.
std::pair<double, double> Onset(ScreenRegion &region, const std::vector<char> &before, int darkest,
                                double since, Figures &fig)
{
    double previous = since;
    while (true) {
        const double t = region.grab();
        if (!region.sameAs(before) && region.darkCount() >= darkest) {
            fig.photodiodeMs.push_back((t - previous) * 1000);
            return {(previous + t) / 2, (t - previous) / 2};
        }
        if (t - since > StepTimeout) {
            ++fig.missed;
            KeepPicture("the stimulus never appeared");
            throw std::runtime_error("the stimulus never appeared");
        }
        previous = t;
    }
}

class PageRun
{
public:
    PageRun(Display *d, Hands &h, std::mt19937 &r, Figures &f)
        : dpy(d)
        , hands(h)
        , rng(r)
        , fig(f)
    {
    }

    void click(const PixelRect &r)
    {
        hands.moveTo(r.left + r.width / 2, r.top + r.height / 2);
        hands.button(true);
        Sleep(0.01);
        release = hands.button(false);
        releaseUncertainty = hands.uncertainty();
    }
    void next() { click(Control(FormDesign::cmdNext)); }
    void pause() { Sleep(std::uniform_real_distribution<double>(0.15, 0.4)(rng)); }

    // The calibration of one run; returns the true intervals, in the order of the records.
    std::vector<Interval> calibration()
    {
        std::vector<Interval> truth;
        ScreenRegion box(dpy, Control(FormDesign::Picture1, 4));
        // A calibration line is a bar along the middle of the box: only the rows around it are
        // watched, so that each read of the screen is short and the onset known more closely.
        const Geometry &p = FormDesign::Picture1.place;
        PixelRect stripArea
            = Control(p.left, p.top + static_cast<int>(p.height) / 2, p.width, 0, 4);
        stripArea.top -= 4 + 4;
        stripArea.height = 9;
        ScreenRegion strip(dpy, stripArea);
        ScreenRegion number(dpy, Control(FormDesign::txtNumberBox, 6));
        ScreenRegion words(dpy, Control(FormDesign::lblInstructions, 4));
        // The welcome screen: the white drawing box and the welcome text (the loading screen before
        // it has neither).
        const double opened = MonotonicSeconds();
        while (true) {
            words.grab();
            box.grab();
            if (box.pixel(box.rect().width / 2, box.rect().height / 2) == 0xFFFFFFu
                && words.darkCount() > 200)
                break;
            if (MonotonicSeconds() - opened > 60)
                throw std::runtime_error("no welcome screen");
            Sleep(0.02);
        }
        Sleep(0.3);
        for (int step = 1; step <= 6; ++step) {
            next();
            Sleep(0.25);
        }
        // Steps 7 to 14: a line each, answered with a typed number, by Enter and by Next in turn.
        strip.grab();
        std::vector<char> before = strip.Copy();
        next();
        for (int item = 1; item <= 8; ++item) {
            const auto [shown, uncertainty] = Onset(strip, before, 5, release, fig);
            pause();
            hands.type(std::to_string(10 * item), 0.02);
            pause();
            strip.grab();
            before = strip.Copy();
            double response, off;
            std::string series;
            if (item % 2 == 1) {
                response = hands.key(XK_Return, true);
                off = hands.uncertainty();
                hands.key(XK_Return, false);
                series = "page: line shown, typed number and Enter";
            } else {
                next();
                response = release;
                off = releaseUncertainty;
                series = "page: line shown, typed number and click";
            }
            truth.push_back({series, response - shown, off + uncertainty});
        }
        Sleep(0.3);
        for (int step = 16; step <= 18; ++step) {
            next();
            Sleep(0.25);
        }
        // Steps 19 to 26: a number each, answered with a line.
        number.grab();
        before = number.Copy();
        next();
        const PixelRect area = Control(FormDesign::Picture1, 4);
        for (int item = 1; item <= 8; ++item) {
            const auto [shown, uncertainty] = Onset(number, before, 10, release, fig);
            pause();
            const int x = area.left + 30, y = area.top + area.height / 3;
            hands.moveTo(x, y);
            hands.button(true);
            for (int i = 1; i <= 6; ++i) {
                Sleep(0.01);
                hands.moveTo(x + 40 * i + 10 * item, y);
            }
            Sleep(0.01);
            const double response = hands.button(false);
            truth.push_back({"page: number shown, line drawn (release)", response - shown,
                             hands.uncertainty() + uncertainty});
            pause();
            number.grab();
            before = number.Copy();
            next();
        }
        Sleep(0.5);
        if (sound)
            wordTrials(truth);
        return truth;
    }

    // The first judgement phase up to its test trials: each practice word and each test word is
    // answered with a typed number once its sound has ended.
    void wordTrials(std::vector<Interval> &truth)
    {
        for (int step = -13; step <= -11; ++step) {
            next();
            Sleep(1.2);
        }
        next(); // step -10 plays "kip" and waits a second
        Sleep(2.0);
        for (int step = -9; step <= -6; ++step) {
            next();
            Sleep(0.3);
        }
        auto answer = [&](int n) {
            for (int i = 0; i < n; ++i) {
                const auto heard = sound->onsetAfter(release);
                fig.playedLessArrivedMs.push_back((heard.played - heard.arrived) * 1000);
                fig.sinkLatencyMs.push_back(heard.sinkLatency * 1000);
                fig.sourceLatencyMs.push_back(heard.sourceLatency * 1000);
                fig.pairingSpreadMs.push_back(heard.spread * 1000);
                Sleep(1.2 + std::uniform_real_distribution<double>(0, 0.3)(rng));
                hands.type(std::to_string(50 + i), 0.02);
                Sleep(0.1);
                const double response = hands.key(XK_Return, true);
                const double off = hands.uncertainty();
                hands.key(XK_Return, false);
                release = response;
                truth.push_back({"page: sound onset, typed number and Enter",
                                 response - heard.played, off, response - heard.arrived});
            }
        };
        next(); // step -5: the first practice word
        answer(4);
        // Step 0: "poik" again; step 1: the first test word.
        Sleep(1.5);
        next();
        Sleep(1.5);
        next();
        answer(trials);
    }

    SoundWatch *sound = nullptr;
    int trials = 0;

private:
    Display *dpy;
    Hands &hands;
    std::mt19937 &rng;
    Figures &fig;
    double release = 0;
    double releaseUncertainty = 0;
};

std::vector<std::vector<std::string>> Records(const std::string &contents)
{
    std::vector<std::vector<std::string>> records;
    std::istringstream lines(contents);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> fields;
        std::size_t at = 0;
        while (true) {
            const auto tab = line.find('\t', at);
            fields.push_back(line.substr(at, tab - at));
            if (tab == std::string::npos)
                break;
            at = tab + 1;
        }
        records.push_back(fields);
    }
    return records;
}

void PrintRow(const std::string &name, const std::vector<double> &v, const char *note = "")
{
    if (v.empty()) {
        std::printf("  %-52s  none\n", name.c_str());
        return;
    }
    std::printf("  %-52s %4zu %8.2f %8.2f %8.2f %8.2f  %s\n", name.c_str(), v.size(),
                Percentile(v, 0.5), Percentile(v, 0.95), *std::max_element(v.begin(), v.end()),
                *std::min_element(v.begin(), v.end()), note);
}

int IgnoreXError(Display *, XErrorEvent *)
{
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    XSetErrorHandler(IgnoreXError);
    const Options options = ReadOptions(argc, argv);
    std::mt19937 rng(options.seed);
    Figures fig;
    const fs::path scratch
        = fs::temp_directory_path() / ("veltran-web-latency-" + std::to_string(getpid()));
    fs::create_directories(scratch / "studies" / "demo");
    std::vector<double> jsPsychKeys, jsPsychClicks;
    // Told before the page's runs, not after them: the comparison page loads jsPsych from the
    // benchmark's own npm packages.
    if (!fs::exists(fs::path(VELTRAN_BENCH_WEB_DIR) / "node_modules" / "jspsych")) {
        std::fprintf(stderr, "web_latency: jsPsych is missing; run `npm ci` in %s first\n",
                     VELTRAN_BENCH_WEB_DIR);
        return 1;
    }
    try {
        // The demo's study: its lists, and a sound for every word the run plays.
        const fs::path study = scratch / "studies" / "demo";
        const std::string items = Read(fs::path(VELTRAN_SOURCE_DIR) / "demo" / "testitems.txt");
        const std::string fillers = Read(fs::path(VELTRAN_SOURCE_DIR) / "demo" / "fillers.txt");
        std::vector<WordListProblem> problems;
        const int trialCount = static_cast<int>(2 * ParseTestItems(items, problems).size()
                                                + ParseFillers(fillers, problems).size());
        std::ofstream(study / "testitems.txt", std::ios::binary) << items;
        std::ofstream(study / "fillers.txt", std::ios::binary) << fillers;
        for (const std::string &name : SoundsOfARun(items, fillers))
            WriteTone(study / name);

        VirtualScreen screen(ScreenWidth, ScreenHeight);
        ScreenName = screen.display();
        Display *dpy = nullptr;
        for (int attempt = 0; attempt < 100 && !dpy; ++attempt) {
            dpy = XOpenDisplay(screen.display().c_str());
            if (!dpy)
                Sleep(0.05);
        }
        if (!dpy)
            throw std::runtime_error("cannot open the display");
        Hands hands(dpy);
        const fs::path serverLog = scratch / "server.log";
        Child server({VELTRAN_SERVER, "--studies", (scratch / "studies").string(), "--page",
                      VELTRAN_PAGE_DIR, "--port", "0", "--sessions-per-minute", "0"},
                     "", serverLog);
        const std::string started = WaitFor(serverLog, "listening on http://127.0.0.1:", 20);
        const auto at = started.find("listening on http://127.0.0.1:")
            + std::strlen("listening on http://127.0.0.1:");
        const std::string port = started.substr(at, started.find('/', at) - at);
        // The sounds are heard where a PulseAudio server can be started; else calibration alone.
        std::unique_ptr<SoundWatch> sound;
        try {
            sound = std::make_unique<SoundWatch>(scratch);
        } catch (const std::exception &e) {
            std::printf("  no sound onsets: %s\n", e.what());
        }
        std::printf(
            "Browser edition latency: Chromium on Xvfb %s (%dx%d), veltran-server on port %s\n",
            screen.display().c_str(), ScreenWidth, ScreenHeight, port.c_str());
        std::fflush(stdout);

        // The true intervals of each run, whose subject is numbered as the run.
        std::vector<std::vector<Interval>> truths;
        for (int run = 1; run <= options.runs; ++run) {
            const fs::path profile = scratch / ("profile-" + std::to_string(run));
            Child browser(ChromiumArguments(profile, "http://127.0.0.1:" + port + "/s/demo/"),
                          screen.display(), scratch / ("chromium-" + std::to_string(run) + ".log"));
            PageRun page(dpy, hands, rng, fig);
            page.sound = sound.get();
            page.trials = trialCount;
            const auto one = page.calibration();
            truths.push_back(one);
            // The last record is sent before the browser goes.
            Sleep(2.0);
            ReadAudioClockLog(scratch / ("chromium-" + std::to_string(run) + ".log"), fig);
            std::printf("  run %d of %d done\n", run, options.runs);
            std::fflush(stdout);
        }
        const fs::path results = scratch / "Results.txt";
        const std::string exportCommand = std::string("'") + VELTRAN_SERVER
            + "' export demo --studies '" + (scratch / "studies").string() + "' --out '"
            + results.string() + "'";
        if (std::system(exportCommand.c_str()) != 0)
            throw std::runtime_error("export failed");
        const auto all = Records(Read(results));
        for (std::size_t run = 0; run < truths.size(); ++run) {
            const std::string subject = " " + std::to_string(run + 1);
            const auto &truth = truths[run];
            std::size_t k = 0;
            for (const auto &record : all) {
                if (record.size() < 5 || record[0] != subject
                    || (record[1].rfind("calibration", 0) != 0 && record[1] != "training phase 1"
                        && record[1] != "testing phase 1"))
                    continue;
                if (k >= truth.size())
                    break;
                const double error = (std::atof(record[4].c_str()) - truth[k].seconds) * 1000;
                fig.differencesMs[truth[k].series].push_back(error);
                if (!std::isnan(truth[k].fromArrival))
                    fig.differencesMs["page: sound onset, against its arrival at the monitor"]
                        .push_back((std::atof(record[4].c_str()) - truth[k].fromArrival) * 1000);
                if (truth[k].series.find("sound") == std::string::npos)
                    fig.pageMs.push_back({error, truth[k].uncertainty * 1000});
                else
                    fig.soundMs.push_back({error, truth[k].uncertainty * 1000});
                ++k;
            }
            if (k != truth.size())
                std::printf("  run %zu: %zu records for %zu responses\n", run + 1, k, truth.size());
        }

        // jsPsych, in the same Chromium on the same screen.
        {
            const fs::path profile = scratch / "profile-jspsych";
            const std::string url = "file://" + std::string(VELTRAN_BENCH_WEB_DIR)
                + "/jspsych.html?trials=" + std::to_string(options.trials);
            Child browser(ChromiumArguments(profile, url), screen.display(),
                          scratch / "chromium-jspsych.log");
            const double opened = MonotonicSeconds();
            while (!FindWindowNamed(dpy, DefaultRootWindow(dpy), "READY")) {
                if (MonotonicSeconds() - opened > 60)
                    throw std::runtime_error("the jsPsych page did not open");
                Sleep(0.005);
            }
            ScreenRegion bar(dpy, {400, 300, 600, 8});
            std::vector<Interval> truths;
            for (int trial = 0; trial < options.trials; ++trial) {
                // The blank pause between trials, then the bar; a bar already there was shown
                // before it was watched for: answered, but not counted.
                bar.grab();
                double shown = NAN, shownOff = 0;
                if (bar.darkCount() < 100) {
                    const std::vector<char> blank = bar.Copy();
                    std::tie(shown, shownOff) = Onset(bar, blank, 1000, MonotonicSeconds(), fig);
                }
                Sleep(std::uniform_real_distribution<double>(0.15, 0.4)(rng));
                double response;
                if (trial % 2 == 0) {
                    response = hands.key(XK_Return, true);
                    hands.key(XK_Return, false);
                } else {
                    hands.moveTo(800, 630);
                    hands.button(true);
                    Sleep(0.01);
                    response = hands.button(false);
                }
                truths.push_back({"", response - shown, hands.uncertainty() + shownOff});
                // Until the bar has gone with the trial.
                const double answered = MonotonicSeconds();
                while (true) {
                    bar.grab();
                    if (bar.darkCount() < 100)
                        break;
                    if (MonotonicSeconds() - answered > StepTimeout) {
                        KeepPicture("the bar stayed");
                        throw std::runtime_error("the bar stayed");
                    }
                }
            }
            const double closing = MonotonicSeconds();
            Window done = 0;
            while (!(done = FindWindowNamed(dpy, DefaultRootWindow(dpy), "DONE "))) {
                if (MonotonicSeconds() - closing > 20)
                    throw std::runtime_error("the jsPsych page did not finish");
                Sleep(0.05);
            }
            std::istringstream rts(WindowName(dpy, done).substr(5));
            std::string rt;
            for (std::size_t i = 0; std::getline(rts, rt, ',') && i < truths.size(); ++i)
                if (!std::isnan(truths[i].seconds)) {
                    const double error = std::atof(rt.c_str()) - truths[i].seconds * 1000;
                    (i % 2 == 0 ? jsPsychKeys : jsPsychClicks).push_back(error);
                    fig.jsPsychMs.push_back({error, truths[i].uncertainty * 1000});
                }
        }
        XCloseDisplay(dpy);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "web_latency: %s\n", e.what());
        fs::remove_all(scratch);
        return 1;
    }
    fs::remove_all(scratch);

    std::printf("\nrecorded latency - true interval, ms                    n   median      p95     "
                " max      min\n");
    for (const auto &[series, values] : fig.differencesMs)
        PrintRow(series, values);
    // The targets beside jsPsych are for what is shown: its page here plays no sound.
    using Reading = std::pair<double, double>;
    const auto column = [](const std::vector<Reading> &readings, double Reading::*part) {
        std::vector<double> values;
        for (const Reading &r : readings)
            values.push_back(r.*part);
        return values;
    };
    const std::vector<double> page = column(fig.pageMs, &Reading::first);
    const std::vector<double> jsPsych = column(fig.jsPsychMs, &Reading::first);
    PrintRow("page: all shown stimuli", page);
    PrintRow("page: all shown stimuli, magnitude", Magnitudes(page),
             "target: median < 0.7, p95 < 2");
    const auto words = fig.differencesMs.find("page: sound onset, typed number and Enter");
    if (words != fig.differencesMs.end())
        PrintRow("page: sound onset, magnitude", Magnitudes(words->second),
                 "target: median < 1, p95 < 3");
    PrintRow("jsPsych: bar shown, Enter (html-keyboard-response)", jsPsychKeys);
    PrintRow("jsPsych: bar shown, click (html-button-response)", jsPsychClicks);
    PrintRow("jsPsych: all", jsPsych);
    PrintRow("photodiode: time between two reads", fig.photodiodeMs);
    // How far the audio clock's readings scatter about the line a word's onset is read from.
    PrintRow("page's audio clock, readings off the line: median", fig.clockMedianMs);
    PrintRow("page's audio clock, readings off the line: p95", fig.clockP95Ms);
    PrintRow("page's audio clock, readings off the line: max", fig.clockMaxMs);
    PrintRow("page's audio clock, readings on the line (count)", fig.clockReadings);
    // What the monitor tells of the sink: a sample reaches the benchmark before the sink plays it.
    PrintRow("monitor: played less arrived", fig.playedLessArrivedMs);
    PrintRow("monitor: the sink's latency (server)", fig.sinkLatencyMs);
    PrintRow("monitor: the source's latency (server)", fig.sourceLatencyMs);
    PrintRow("monitor: the pairings' spread around an onset", fig.pairingSpreadMs);
    // How far the benchmark's own readings may be off, and the page's largest errors with theirs:
    // an error within its reading's uncertainty may be the benchmark's as much as the page's.
    PrintRow("uncertainty of the readings: page", column(fig.pageMs, &Reading::second));
    PrintRow("uncertainty of the readings: jsPsych", column(fig.jsPsychMs, &Reading::second));
    PrintRow("uncertainty of the readings: sound (the press)",
             column(fig.soundMs, &Reading::second));
    // The words whose press the benchmark timed to within half a millisecond.
    std::vector<double> soundPrecise;
    for (const Reading &r : fig.soundMs)
        if (r.second <= 0.5)
            soundPrecise.push_back(std::fabs(r.first));
    PrintRow("page: sound onset, press timed to 0.5 ms, magnitude", soundPrecise);
    PrintLargestErrors("page's largest errors", fig.pageMs);
    if (page.empty() || jsPsych.empty())
        return 1;
    const double ourMedian = Percentile(Magnitudes(page), 0.5),
                 ourP95 = Percentile(Magnitudes(page), 0.95);
    const double theirMedian = Percentile(Magnitudes(jsPsych), 0.5),
                 theirP95 = Percentile(Magnitudes(jsPsych), 0.95);
    std::printf("\n  |error| median %.2f ms (target < %.0f, jsPsych %.2f), p95 %.2f ms (target < "
                "%.0f, jsPsych %.2f)\n",
                ourMedian, TargetMedianMs, theirMedian, ourP95, TargetP95Ms, theirP95);
    const bool met = ourMedian < TargetMedianMs && ourP95 < TargetP95Ms
        && ourMedian * 3 <= theirMedian && ourP95 * 3 <= theirP95;
    std::printf("targets %s\n", met ? "met" : "NOT met");
    return 0;
}
