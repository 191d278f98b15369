// How honest the latencies in Results.txt are, measured on the real window from outside it.
//
//   window_latency [--runs N] [--screen WIDTHxHEIGHT] [--demo FOLDER] [--seed N] [--steps]
//                  [--sharp]
//
// One process starts an X server of its own (Xvfb, 96 dpi), runs the program from a fresh copy of
// the demo program folder N times from its first screen to its end, and works it as a subject
// would: it injects the presses, keys and drags through XTEST and watches small screen regions
// for the stimuli (a software photodiode: shared-memory reads of the region where the new line,
// number or word appears, as fast as the server answers). For every response it compares the
// latency the program recorded with the true interval, from the moment the stimulus reached the
// X server to the moment the response's input event was made:
//
//   - calibration: the line (number typed) or the number (line drawn); the program takes the
//     onset after the stimulus and its prompt are shown, so the two should agree to the
//     millisecond;
//   - judgement: the word; the program takes the onset at the sound request, just before the
//     word is shown, so the recorded latency runs a little longer than the true interval.
//
// It also prints the time the program spends on a step, from the press reaching the server to
// the step's last repaint reaching it (the DAMAGE extension reports every area the program draws
// as it arrives), with the CPU time the program and the server took meanwhile; the time from
// starting the program to its window showing its first screen; and the program's peak memory
// over a whole run. --steps lists every press with the repaints it caused. --sharp runs the
// benchmark's own process (not the X server, not the program) at a real-time priority where it
// may (root, or a real-time limit), so that on a loaded machine its photodiode and hands read the
// server whenever it answers: what is then left in its uncertainty is the X server's waiting.
//
// Sound goes to ALSA's null device, so no sound card is needed. The figures are those of the
// machine it runs on: other work on it shows in them.

#include "../Percentile.h"
#include "ProgramRun.h"
#include "XStation.h"

#include "control/FormDesign.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef VELTRAN_DEMO_DIR
#define VELTRAN_DEMO_DIR "build/demo"
#endif

namespace {
// For the magnitude of the error of a key's and of a click's latency alike.
constexpr double TargetCalibrationMedianMs = 0.5;
constexpr double TargetCalibrationP95Ms = 1.5;
constexpr double TargetCalibrationMaxMs = 3;
constexpr double TargetStepMedianMs = 5;
constexpr double TargetStartupMedianMs = 300;
constexpr double TargetPeakMb = 80;

// A step is over when no watched region has changed for this long.
constexpr double QuietSeconds = 0.08;
constexpr double StepTimeoutSeconds = 5;
constexpr double StartupTimeoutSeconds = 30;

constexpr double TwipsPerPixel = 15;
// A difference is timed precisely when neither of its two moments may be off by more than this.
constexpr double PreciseMs = 0.5;

struct Options
{
    int runs = 13;
    int width = 1600;
    int height = 1200;
    std::string demo = VELTRAN_DEMO_DIR;
    unsigned seed = 1;
    bool steps = false;
    bool sharp = false;
};

Options ReadOptions(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc)
            options.runs = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--screen" && i + 1 < argc
                 && std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) == 2) {
        } else if (argument == "--demo" && i + 1 < argc)
            options.demo = argv[++i];
        else if (argument == "--seed" && i + 1 < argc)
            options.seed = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (argument == "--steps")
            options.steps = true;
        else if (argument == "--sharp")
            options.sharp = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--screen WIDTHxHEIGHT] [--demo FOLDER] [--seed N] "
                         "[--steps] [--sharp]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    return options;
}

void Sleep(double seconds)
{
    if (seconds > 0)
        usleep(static_cast<useconds_t>(seconds * 1e6));
}

// Where the controls stand on the screen: the design layout in twips, scaled as the window
// scales itself on a short screen, from the window's inside.
struct Layout
{
    PixelRect client;
    double factor = 1;
    double twipsPerUnit = 20;

    PixelRect control(const ControlDesign &design) const
    {
        const double k = factor / TwipsPerPixel;
        const Geometry &g = design.place;
        return {client.left + static_cast<int>(std::lround(g.left * k)),
                client.top + static_cast<int>(std::lround(g.top * k)),
                static_cast<int>(std::lround(g.width * k)),
                static_cast<int>(std::lround(g.height * k))};
    }
    PixelRect word() const { return control(FormDesign::lblPresentWord); }
    PixelRect picture() const { return control(FormDesign::Picture1); }
    PixelRect numberBox() const { return control(FormDesign::txtNumberBox); }
    PixelRect next() const { return control(FormDesign::cmdNext); }
    PixelRect instructions() const { return control(FormDesign::lblInstructions); }
};

double ScaleFactor(int screenHeight)
{
    const double twips = screenHeight * TwipsPerPixel;
    if (twips >= 15750)
        return 1;
    return static_cast<float>(std::nearbyint(twips) / FormDesign::Outer.height);
}

PixelRect Inset(const PixelRect &r, int by)
{
    return {r.left + by, r.top + by, r.width - 2 * by, r.height - 2 * by};
}

struct Figures
{
    std::map<std::string, std::vector<double>> differencesMs;
    // How far each difference may be off: half the photodiode's interval between the reads that
    // bracket the stimulus, and half the round trip of the response's injection.
    std::map<std::string, std::vector<double>> uncertaintyMs;
    std::vector<double> stepMs;
    // Within each timed step: the program's CPU time and its time waiting for a CPU, and the
    // same of the X server.
    std::vector<double> stepProgramCpuMs, stepProgramWaitMs, stepServerCpuMs, stepServerWaitMs;
    std::vector<double> startupMs;
    std::vector<double> mappedMs;
    std::vector<double> peakMb;
    std::vector<double> photodiodeMs; // time between two reads of a stimulus region
    int missedStimuli = 0;
    int failedRuns = 0;
};

// What the photodiode waits for after a press: the new stimulus reaching the server.
struct Stimulus
{
    // Instructions: not a stimulus, only new instructions to wait for.
    enum Kind { Nothing, Line, Number, Word, Instructions } kind = Nothing;
    int lineUnits = 0; // of a Line
};

class Driver
{
public:
    Driver(Display *display, pid_t serverPid, ProgramRun &program, Figures &figures,
           std::mt19937 &random, bool printSteps)
        : dpy(display)
        , server(serverPid)
        , hands(display)
        , run(program)
        , fig(figures)
        , rng(random)
        , verbose(printSteps)
    {
    }

    // From the start of the program to its end, without a rejected response.
    void wholeRun();

private:
    struct Observed
    {
        double press = 0;
        std::optional<double> visible;
        double visibleUncertainty = 0;
        double lastChange = 0;
    };

    void startAndFindWindow();
    const char *controlAt(const XRectangle &area) const;
    Observed step(const std::function<double()> &inject, Stimulus stimulus, bool timed = true);
    bool stimulusThere(const Stimulus &stimulus, const ScreenRegion &region,
                       const std::vector<char> &before) const;
    double clickNext();
    double enter();
    double drawLine(double units);
    void waitResponseDelay();
    double recordedLatency();
    void sample(const std::string &series, double responseTime, double responseUncertainty,
                const Observed &presented);

    Display *dpy;
    pid_t server;
    Hands hands;
    ProgramRun &run;
    Figures &fig;
    std::mt19937 &rng;
    Layout layout;
    std::unique_ptr<ScreenRegion> word, strip, numberBox, instructions;
    std::unique_ptr<RepaintWatch> repaints;
    std::size_t records = 0;
    double enterUncertainty = 0;
    bool verbose;
    int presses = 0;
};

void Driver::startAndFindWindow()
{
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, True);
    const double started = run.start();
    const double deadline = started + StartupTimeoutSeconds;
    Window window = None;
    double mapped = 0;
    while (window == None) {
        if (MonotonicSeconds() > deadline || !run.running())
            throw std::runtime_error("the program's window did not appear");
        while (XPending(dpy)) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == MapNotify && window == None
                && WindowPid(dpy, event.xmap.window) == run.pid()
                && WindowName(dpy, event.xmap.window) == FormDesign::Caption) {
                window = event.xmap.window;
                mapped = MonotonicSeconds();
            }
        }
        usleep(200);
    }
    XSelectInput(dpy, root, NoEventMask);
    layout.client = WindowArea(dpy, window);
    layout.factor = ScaleFactor(DisplayHeight(dpy, DefaultScreen(dpy)));
    layout.twipsPerUnit = layout.factor == 1 ? 20 : static_cast<float>(20 * layout.factor);

    word = std::make_unique<ScreenRegion>(dpy, Inset(layout.word(), 2));
    const PixelRect picture = layout.picture();
    const int half = static_cast<int>(std::lround(picture.height / 2.0));
    // Seven rows across the drawing box around half its height, where every reference line lies.
    strip = std::make_unique<ScreenRegion>(
        dpy, PixelRect {picture.left + 3, picture.top + half - 3, picture.width - 6, 7});
    numberBox = std::make_unique<ScreenRegion>(dpy, Inset(layout.numberBox(), 3));
    instructions = std::make_unique<ScreenRegion>(dpy, layout.instructions());
    repaints = std::make_unique<RepaintWatch>(dpy, window);

    // Shown: the welcome text is on the screen.
    while (true) {
        const double t = instructions->grab();
        if (instructions->darkCount() > 100) {
            fig.startupMs.push_back((t - started) * 1000);
            fig.mappedMs.push_back((mapped - started) * 1000);
            break;
        }
        if (t > deadline)
            throw std::runtime_error("the welcome text did not appear");
    }
    // The first screen settles before the first press.
    step([] { return MonotonicSeconds(); }, {}, false);
}

bool Driver::stimulusThere(const Stimulus &stimulus, const ScreenRegion &region,
                           const std::vector<char> &before) const
{
    if (stimulus.kind == Stimulus::Line) {
        // The bar starts at half the box's height from its left and runs the item's length.
        const double half = layout.picture().height / 2.0;
        const double startX = half - 3;
        const double endX = half + stimulus.lineUnits * layout.twipsPerUnit / TwipsPerPixel - 3;
        for (int y = 0; y < region.rect().height; ++y) {
            const int first = region.firstDark(y);
            if (first >= 0 && std::abs(first - startX) <= 3
                && std::abs(region.lastDark(y) - endX) <= 3)
                return true;
        }
        return false;
    }
    // A number or a word: other pixels than before, and enough of them to be text, not a caret.
    return !region.sameAs(before) && region.darkCount() >= 40;
}

const char *Driver::controlAt(const XRectangle &area) const
{
    // The area in screen coordinates, against the controls' places.
    const int x = layout.client.left + area.x + area.width / 2;
    const int y = layout.client.top + area.y + area.height / 2;
    const auto inside = [&](const PixelRect &r) {
        return x >= r.left && x < r.right() && y >= r.top && y < r.bottom();
    };
    if (inside(layout.next()))
        return "Next";
    if (inside(layout.numberBox()))
        return area.width <= 4 ? "caret" : "number box";
    if (inside(layout.picture()))
        return "drawing box";
    if (inside(layout.word()))
        return "word";
    if (inside(layout.instructions()))
        return "instructions";
    return "window";
}

Driver::Observed Driver::step(const std::function<double()> &inject, Stimulus stimulus, bool timed)
{
    ScreenRegion *target = stimulus.kind == Stimulus::Line ? strip.get()
        : stimulus.kind == Stimulus::Number                ? numberBox.get()
        : stimulus.kind == Stimulus::Word                  ? word.get()
        : stimulus.kind == Stimulus::Instructions          ? instructions.get()
                                                           : nullptr;
    std::vector<char> before;
    if (target) {
        target->grab();
        before = target->Copy();
    }
    // Repaints from before the press are not the step's.
    repaints->Take([](const XRectangle &, double) {});
    const CpuTimes programBefore = ProcessCpuTimes(run.pid());
    const CpuTimes serverBefore = ProcessCpuTimes(server);

    Observed seen;
    seen.press = inject();
    seen.lastChange = seen.press;
    const char *lastControl = "nothing";
    std::string sequence; // the controls repainted, in order, for the step-by-step report
    // Every repaint of the window counts, but the Next button's own (pressed and released) and
    // the blinking caret of the number box, which the step does not draw.
    const auto note = [&](const XRectangle &area, double when) {
        const char *control = controlAt(area);
        if (std::string(control) == "Next" || std::string(control) == "caret")
            return;
        seen.lastChange = when;
        lastControl = control;
        if (verbose) {
            char at[64];
            std::snprintf(at, sizeof at, " %s@%.1f", control, (when - seen.press) * 1000);
            sequence += at;
        }
    };

    // The photodiode: the stimulus region alone, read as fast as the server answers.
    if (target) {
        double previous = seen.press;
        while (true) {
            const double t = target->grab();
            repaints->Take(note);
            if (stimulusThere(stimulus, *target, before)) {
                if (stimulus.kind != Stimulus::Instructions) {
                    // It arrived between the two reads.
                    seen.visible = (previous + t) / 2;
                    seen.visibleUncertainty = (t - previous) / 2;
                    fig.photodiodeMs.push_back((t - previous) * 1000);
                }
                break;
            }
            if (t - seen.press > StepTimeoutSeconds) {
                ++fig.missedStimuli;
                break;
            }
            previous = t;
        }
    }

    // The step's last repaint: the last report before the window has stood still for a while.
    while (true) {
        const double now = MonotonicSeconds();
        if (now - seen.lastChange > QuietSeconds || now - seen.press > StepTimeoutSeconds)
            break;
        repaints->wait(QuietSeconds - (now - seen.lastChange) + 0.001);
        repaints->Take(note);
    }
    const CpuTimes programAfter = ProcessCpuTimes(run.pid());
    const CpuTimes serverAfter = ProcessCpuTimes(server);
    const double programCpu = programAfter.runningMs - programBefore.runningMs;
    const double programWait = programAfter.waitingMs - programBefore.waitingMs;
    if (timed) {
        fig.stepMs.push_back((seen.lastChange - seen.press) * 1000);
        fig.stepProgramCpuMs.push_back(programCpu);
        fig.stepProgramWaitMs.push_back(programWait);
        fig.stepServerCpuMs.push_back(serverAfter.runningMs - serverBefore.runningMs);
        fig.stepServerWaitMs.push_back(serverAfter.waitingMs - serverBefore.waitingMs);
    }
    if (verbose) {
        std::printf("    press %3d: last repaint %7.3f ms (%s), program on a CPU %6.3f ms, "
                    "waiting for one %6.3f ms",
                    ++presses, (seen.lastChange - seen.press) * 1000, lastControl, programCpu,
                    programWait);
        if (seen.visible)
            std::printf(", stimulus %7.3f ms", (*seen.visible - seen.press) * 1000);
        std::printf("\n             repaints:%s\n", sequence.c_str());
    }
    return seen;
}

double Driver::clickNext()
{
    const PixelRect next = layout.next();
    hands.moveTo(next.left + next.width / 2, next.top + next.height / 2);
    hands.button(true);
    // A button acts on its release.
    return hands.button(false);
}

double Driver::enter()
{
    const double pressed = hands.key(XK_Return, true);
    enterUncertainty = hands.uncertainty();
    hands.key(XK_Return, false);
    return pressed;
}

double Driver::drawLine(double units)
{
    const PixelRect box = layout.picture();
    const int x = box.left + 20 + static_cast<int>(std::uniform_int_distribution<int>(0, 20)(rng));
    const int y
        = box.top + box.height / 4 + std::uniform_int_distribution<int>(0, box.height / 2)(rng);
    const double length = std::min(units * layout.twipsPerUnit / TwipsPerPixel,
                                   static_cast<double>(box.right() - x - 10));
    hands.moveTo(x, y);
    hands.button(true);
    for (int i = 1; i <= 8; ++i) {
        Sleep(0.004);
        hands.moveTo(x + static_cast<int>(std::lround(length * i / 8)), y);
    }
    Sleep(0.004);
    return hands.button(false);
}

void Driver::waitResponseDelay()
{
    Sleep(std::uniform_real_distribution<double>(0.05, 0.2)(rng));
}

double Driver::recordedLatency()
{
    ++records;
    const double deadline = MonotonicSeconds() + StepTimeoutSeconds;
    while (true) {
        const auto all = run.records();
        if (all.size() >= records)
            return std::atof(all[records - 1].at(4).c_str());
        if (MonotonicSeconds() > deadline)
            throw std::runtime_error("record " + std::to_string(records) + " did not come");
        usleep(1000);
    }
}

void Driver::sample(const std::string &series, double responseTime, double responseUncertainty,
                    const Observed &presented)
{
    const double recorded = recordedLatency();
    if (presented.visible) {
        fig.differencesMs[series].push_back((recorded - (responseTime - *presented.visible))
                                            * 1000);
        fig.uncertaintyMs[series].push_back((responseUncertainty + presented.visibleUncertainty)
                                            * 1000);
    }
}

void Driver::wholeRun()
{
    startAndFindWindow();
    auto next = [this] { return clickNext(); };
    auto typed = [this] {
        hands.type(std::to_string(std::uniform_int_distribution<int>(5, 700)(rng)), 0.01);
        // The number box has shown the last digit before the response is confirmed.
        waitResponseDelay();
    };
    const int calibration[] = {200, 600, 400, 140, 340, 30, 10, 310};

    // Calibration: six instruction screens, then a number typed for each of eight lines,
    // confirmed by Enter and by a click of Next in turn (a click counts from its release).
    for (int i = 0; i < 6; ++i)
        step(next, {});
    Observed shown = step(next, {Stimulus::Line, calibration[0]});
    for (int item = 0; item < 8; ++item) {
        waitResponseDelay();
        typed();
        const Stimulus following
            = item < 7 ? Stimulus {Stimulus::Line, calibration[item + 1]} : Stimulus {};
        if (item % 2 == 0) {
            const Observed after = step([this] { return enter(); }, following);
            sample("calibration: line shown, number typed, Enter", after.press, enterUncertainty,
                   shown);
            shown = after;
        } else {
            double releaseUncertainty = 0;
            const Observed after = step(
                [&] {
                    const double release = clickNext();
                    releaseUncertainty = hands.uncertainty();
                    return release;
                },
                following);
            sample("calibration: line shown, number typed, Next clicked", after.press,
                   releaseUncertainty, shown);
            shown = after;
        }
    }
    // Three instruction screens, then a line drawn for each of eight numbers.
    for (int i = 0; i < 3; ++i)
        step(next, {});
    shown = step(next, {Stimulus::Number});
    for (int item = 0; item < 8; ++item) {
        waitResponseDelay();
        const double release = drawLine(std::uniform_real_distribution<double>(20, 550)(rng));
        const double releaseUncertainty = hands.uncertainty();
        waitResponseDelay();
        const Observed after = step(next, item < 7 ? Stimulus {Stimulus::Number} : Stimulus {});
        sample("calibration: number shown, line drawn", release, releaseUncertainty, shown);
        shown = after;
    }

    // First judgement phase, numbers: introduction (the step of the one-second wait untimed).
    for (int i = 0; i < 3; ++i)
        step(next, {});
    // The sound of "kip" and a second's wait before the text: the press is not timed.
    step(next, {Stimulus::Instructions}, false);
    for (int i = 0; i < 5; ++i)
        step(next, {});
    for (int word = 0; word < 4; ++word) {
        waitResponseDelay();
        typed();
        step([this] { return enter(); }, {});
        recordedLatency();
    }
    step(next, {});
    shown = step(next, {Stimulus::Word});
    for (int trial = 0; trial < run.trialCount(); ++trial) {
        waitResponseDelay();
        typed();
        const Observed after
            = step([this] { return enter(); },
                   trial + 1 < run.trialCount() ? Stimulus {Stimulus::Word} : Stimulus {});
        sample("judgement: sound requested, number typed", after.press, enterUncertainty, shown);
        shown = after;
    }

    // Second judgement phase, lines.
    for (int i = 0; i < 4; ++i)
        step(next, {});
    for (int word = 0; word < 4; ++word) {
        waitResponseDelay();
        drawLine(std::uniform_real_distribution<double>(20, 550)(rng));
        waitResponseDelay();
        step(next, {});
        recordedLatency();
    }
    step(next, {});
    shown = step(next, {Stimulus::Word});
    for (int trial = 0; trial < run.trialCount(); ++trial) {
        waitResponseDelay();
        const double release = drawLine(std::uniform_real_distribution<double>(20, 550)(rng));
        const double releaseUncertainty = hands.uncertainty();
        waitResponseDelay();
        const Observed after
            = step(next, trial + 1 < run.trialCount() ? Stimulus {Stimulus::Word} : Stimulus {});
        sample("judgement: sound requested, line drawn", release, releaseUncertainty, shown);
        shown = after;
    }

    // The end screen; the next press ends the program.
    fig.peakMb.push_back(static_cast<double>(run.peakKilobytes()) / 1024);
    clickNext();
    const int status = run.waitForEnd(StepTimeoutSeconds);
    if (status != 0)
        throw std::runtime_error("the program ended with status " + std::to_string(status));
}

void PrintRow(const char *name, const std::vector<double> &values, const char *unit,
              const char *target)
{
    if (values.empty()) {
        std::printf("  %-48s %5s\n", name, "none");
        return;
    }
    std::printf("  %-48s %5zu %9.3f %9.3f %9.3f %9.3f %s  %s\n", name, values.size(),
                Percentile(values, 0.5), Percentile(values, 0.95),
                *std::max_element(values.begin(), values.end()),
                *std::min_element(values.begin(), values.end()), unit, target);
}

// The differences of every series whose name begins so, those timed to within limitMs alone.
std::vector<double> Joined(const Figures &fig, const std::string &prefix, double limitMs = INFINITY)
{
    std::vector<double> all;
    for (const auto &[series, values] : fig.differencesMs) {
        if (series.rfind(prefix, 0) != 0)
            continue;
        const std::vector<double> &uncertain = fig.uncertaintyMs.at(series);
        for (std::size_t i = 0; i < values.size(); ++i)
            if (uncertain[i] <= limitMs)
                all.push_back(values[i]);
    }
    return all;
}

std::vector<double> Uncertainties(const Figures &fig)
{
    std::vector<double> all;
    for (const auto &[series, values] : fig.uncertaintyMs)
        all.insert(all.end(), values.begin(), values.end());
    return all;
}

// Requests about the windows of a program that has just ended fail; that is no fault of a run.
int IgnoredXErrors = 0;
int IgnoreXError(Display *, XErrorEvent *)
{
    ++IgnoredXErrors;
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    XSetErrorHandler(IgnoreXError);
    const Options options = ReadOptions(argc, argv);
    std::mt19937 rng(options.seed);
    Figures fig;
    if (options.sharp) {
        // Reset on fork: the X server and the program it starts keep the ordinary policy.
        sched_param priority {};
        priority.sched_priority = 10;
        if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &priority) != 0)
            std::printf("--sharp: no real-time priority here (%s); measured as ever\n",
                        std::strerror(errno));
    }
    try {
        VirtualScreen screen(options.width, options.height);
        Display *dpy = nullptr;
        for (int attempt = 0; attempt < 100 && !dpy; ++attempt) {
            dpy = XOpenDisplay(screen.display().c_str());
            if (!dpy)
                usleep(50000);
        }
        if (!dpy)
            throw std::runtime_error("cannot open the display " + screen.display());
        std::printf("Window latency: %d runs of the whole experiment on a %dx%d screen at 96 dpi "
                    "(display %s), demo folder %s\n",
                    options.runs, options.width, options.height, screen.display().c_str(),
                    options.demo.c_str());
        std::fflush(stdout);
        for (int i = 0; i < options.runs; ++i) {
            try {
                ProgramRun program(options.demo, screen.display());
                Driver driver(dpy, screen.pid(), program, fig, rng, options.steps);
                driver.wholeRun();
                std::printf("  run %d of %d done (%d trials a phase)\n", i + 1, options.runs,
                            program.trialCount());
            } catch (const std::exception &e) {
                ++fig.failedRuns;
                std::printf("  run %d of %d failed: %s\n", i + 1, options.runs, e.what());
            }
            std::fflush(stdout);
        }
        XCloseDisplay(dpy);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "window_latency: %s\n", e.what());
        return 1;
    }

    std::printf("\nrecorded latency - true interval, ms                n    median       p95       "
                "max       min\n");
    for (const auto &[series, values] : fig.differencesMs)
        PrintRow(series.c_str(), values, "ms", "");
    const std::vector<double> calibration = Joined(fig, "calibration");
    PrintRow("calibration, both modes", calibration, "ms", "");
    PrintRow("calibration, both modes, magnitude", Magnitudes(calibration), "ms", "");
    // Keys: Enter; clicks: every response that ends with a button's release, Next's or the
    // drawing box's.
    const std::vector<double> keys
        = Magnitudes(Joined(fig, "calibration: line shown, number typed, Enter"));
    std::vector<double> clicks
        = Magnitudes(Joined(fig, "calibration: line shown, number typed, Next"));
    for (double e : Magnitudes(Joined(fig, "calibration: number shown, line drawn")))
        clicks.push_back(e);
    PrintRow("calibration, keys, magnitude", keys, "ms",
             "target: median < 0.5, p95 < 1.5, max < 3");
    PrintRow("calibration, clicks, magnitude", clicks, "ms",
             "target: median < 0.5, p95 < 1.5, max < 3");
    PrintRow("judgement, both modes", Joined(fig, "judgement"), "ms", "no target");
    PrintRow("how far a difference may be off", Uncertainties(fig), "ms", "");
    const std::vector<double> precise = Joined(fig, "calibration", PreciseMs);
    PrintRow("calibration, timed to within 0.5 ms", precise, "ms", "");
    PrintRow("calibration, timed to within 0.5 ms, magnitude", Magnitudes(precise), "ms", "");
    std::vector<std::pair<double, double>> calibrationErrors;
    for (const auto &[series, values] : fig.differencesMs)
        if (series.rfind("calibration", 0) == 0)
            for (std::size_t i = 0; i < values.size(); ++i)
                calibrationErrors.emplace_back(values[i], fig.uncertaintyMs.at(series)[i]);
    PrintLargestErrors("calibration's largest errors", calibrationErrors);
    std::printf(
        "\nother figures                                        n    median       p95       "
        "max       min\n");
    PrintRow("time the program spends on a step", fig.stepMs, "ms", "target: median < 5");
    PrintRow("  in it, the program on a CPU (all threads)", fig.stepProgramCpuMs, "ms", "");
    PrintRow("  in it, the program waiting for a CPU", fig.stepProgramWaitMs, "ms", "");
    PrintRow("  in it, the X server on a CPU", fig.stepServerCpuMs, "ms", "");
    PrintRow("  in it, the X server waiting for a CPU", fig.stepServerWaitMs, "ms", "");
    PrintRow("start to window mapped", fig.mappedMs, "ms", "");
    PrintRow("start to first screen shown", fig.startupMs, "ms", "target: median < 300");
    PrintRow("peak memory over a whole run", fig.peakMb, "MB", "target: < 80");
    PrintRow("photodiode: time between two reads", fig.photodiodeMs, "ms", "");
    std::printf("  stimuli the photodiode missed: %d; failed runs: %d\n", fig.missedStimuli,
                fig.failedRuns);

    const auto median
        = [](const std::vector<double> &v) { return v.empty() ? NAN : Percentile(v, 0.5); };
    const auto maximum = [](const std::vector<double> &v) {
        return v.empty() ? NAN : *std::max_element(v.begin(), v.end());
    };
    const auto withinTargets = [&](const std::vector<double> &magnitudes) {
        return !magnitudes.empty() && median(magnitudes) < TargetCalibrationMedianMs
            && Percentile(magnitudes, 0.95) < TargetCalibrationP95Ms
            && maximum(magnitudes) < TargetCalibrationMaxMs;
    };
    const bool met = withinTargets(keys) && withinTargets(clicks)
        && median(fig.stepMs) < TargetStepMedianMs && median(fig.startupMs) < TargetStartupMedianMs
        && maximum(fig.peakMb) < TargetPeakMb && fig.failedRuns == 0;
    std::printf("\ntargets %s\n", met ? "met" : "NOT met");
    return 0;
}
