/*
 * Gives the latency benchmark its own X server and the means to work and watch a program on it.
 * VirtualScreen comes first, since the display it names is the one the rest connects to. Hands
 * then injects input, ScreenRegion reads pixels through shared memory and RepaintWatch collects
 * damage reports. They take their times from MonotonicSeconds, so a moment from one can be
 * subtracted from a moment of another. ScreenRegion's tests look at the image of the last grab, so
 * a grab must come before them.
 */
#include "XStation.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The monotonic clock does not jump when the wall clock is set, so differences stay valid; the
// value alone is no time of day.
double MonotonicSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Sums over the threads alive at the moment of reading. The two numbers read are nanoseconds, so
// 2500000 adds 2.5 ms. A thread that ends after it was listed fails the read and is skipped; a
// process already gone gives zeros.
CpuTimes ProcessCpuTimes(pid_t pid)
{
    CpuTimes times;
    std::error_code ignored;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto &task : std::filesystem::directory_iterator(tasks, ignored)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long running = 0, waiting = 0;
        if (in >> running >> waiting) {
            times.runningMs += static_cast<double>(running) / 1e6;
            times.waitingMs += static_cast<double>(waiting) / 1e6;
        }
    }
    return times;
}

VirtualScreen::VirtualScreen(int width, int height)
    : w(width)
    , h(height)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        throw std::runtime_error("pipe failed");
    // The write end stays open across exec, so the server can be told its number as text.
    const std::string fd = std::to_string(pipeEnds[1]);
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> words {"Xvfb",   "-displayfd", fd,   "-screen",   "0",
                                    geometry, "-dpi",       "96", "-nolisten", "tcp"};
    // These pointers lead into the strings of words, which must neither change nor go away before
    // the exec.
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    server = fork();
    if (server == 0) {
        // The server ends with this process, however this process ends. It runs in a session of
        // its own, as a display manager starts it (see ProgramRun::start).
        setsid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(pipeEnds[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execvp("Xvfb", argv.data());
        // Leaves without the parent's exit handlers and without flushing its copied output buffers
        // a second time.
        _exit(127);
    }
    // With the parent's copy closed, a server that dies early ends the pipe, and the read below
    // returns 0 at once instead of waiting out the deadline.
    close(pipeEnds[1]);
    if (server < 0) {
        close(pipeEnds[0]);
        throw std::runtime_error("Xvfb could not be started");
    }
    // The server writes its display number once it listens.
    std::string number;
    pollfd ready {pipeEnds[0], POLLIN, 0};
    const double deadline = MonotonicSeconds() + 30;
    // The number may come in pieces, "9" and then "9\n", so only the newline completes it. Polling
    // in slices of 100 ms lets the deadline be checked while nothing arrives.
    while (number.find('\n') == std::string::npos && MonotonicSeconds() < deadline) {
        if (poll(&ready, 1, 100) > 0) {
            char chunk[16];
            const ssize_t got = read(pipeEnds[0], chunk, sizeof chunk);
            if (got <= 0)
                break;
            number.append(chunk, static_cast<std::size_t>(got));
        }
    }
    close(pipeEnds[0]);
    if (number.find('\n') == std::string::npos) {
        // The destructor does not run when the constructor throws, so the child is ended and
        // reaped here.
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        throw std::runtime_error("Xvfb did not name its display");
    }
    // "99\n" becomes ":99", the form XOpenDisplay takes.
    name = ":" + number.substr(0, number.find('\n'));
}

VirtualScreen::~VirtualScreen()
{
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
}

ScreenRegion::ScreenRegion(Display *display, const PixelRect &rect)
    : dpy(display)
    , area(rect)
{
    const int screen = DefaultScreen(dpy);
    image = XShmCreateImage(
        dpy, DefaultVisual(dpy, screen), static_cast<unsigned>(DefaultDepth(dpy, screen)), ZPixmap,
        nullptr, &segment, static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height));
    if (!image)
        throw std::runtime_error("XShmCreateImage failed");
    segment.shmid
        = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line * image->height),
                 IPC_CREAT | 0600);
    if (segment.shmid < 0)
        throw std::runtime_error("shmget failed");
    segment.shmaddr = image->data = static_cast<char *>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    XShmAttach(dpy, &segment);
    // Waits until the server has handled the attach, so that the segment is marked for removal
    // only afterwards.
    XSync(dpy, False);
    // Gone with the last detach, also if this process is killed.
    shmctl(segment.shmid, IPC_RMID, nullptr);
}

ScreenRegion::~ScreenRegion()
{
    XShmDetach(dpy, &segment);
    XSync(dpy, False);
    // The pixels belong to the shared segment, not to the image, so the pointer is cleared first
    // and shmdt lets them go.
    image->data = nullptr;
    XDestroyImage(image);
    shmdt(segment.shmaddr);
}

// The server reads the screen somewhere between the two clock readings; their midpoint is off by
// at most half the round trip.
double ScreenRegion::grab()
{
    const double before = MonotonicSeconds();
    XShmGetImage(dpy, DefaultRootWindow(dpy), image, area.left, area.top, AllPlanes);
    const double after = MonotonicSeconds();
    return (before + after) / 2;
}

// Expects four bytes a pixel and drops the unused top one: 0xFF123456 gives 0x123456.
std::uint32_t ScreenRegion::pixel(int x, int y) const
{
    const char *row = image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
    std::uint32_t value;
    std::memcpy(&value, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
    return value & 0xFFFFFFu;
}

// Dark means that the channels average below 96: grey 95 sums to 285 and is dark, grey 96 sums to
// 288 and is not. A pure red, at 255, counts as dark too.
bool ScreenRegion::isDark(int x, int y) const
{
    const std::uint32_t p = pixel(x, y);
    return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 96;
}

int ScreenRegion::darkCount() const
{
    int count = 0;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            count += isDark(x, y) ? 1 : 0;
    return count;
}

// Column within the region, not on the screen; -1 when the row has no dark pixel.
int ScreenRegion::lastDark(int y) const
{
    for (int x = area.width - 1; x >= 0; --x)
        if (isDark(x, y))
            return x;
    return -1;
}

int ScreenRegion::firstDark(int y) const
{
    for (int x = 0; x < area.width; ++x)
        if (isDark(x, y))
            return x;
    return -1;
}

std::size_t ScreenRegion::bytes() const
{
    return static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(area.height);
}

std::vector<char> ScreenRegion::Copy() const
{
    return std::vector<char>(image->data, image->data + bytes());
}

bool ScreenRegion::sameAs(const std::vector<char> &pixels) const
{
    return pixels.size() == bytes() && std::memcmp(pixels.data(), image->data, bytes()) == 0;
}

// Keeps the new pixels only when they differ, so each call compares with the last change seen. A
// kept copy of another size, such as an empty one, counts as a change.
bool ScreenRegion::changedSinceKept()
{
    if (sameAs(kept))
        return false;
    kept.assign(image->data, image->data + bytes());
    return true;
}

Hands::Hands(Display *display)
    : dpy(display)
{
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy, &event, &error, &major, &minor))
        throw std::runtime_error("the X server has no XTEST");
}

// XSync returns once the server has processed the injection, which therefore lies between before
// and after. With 10.0000 and 10.0004 s the result is 10.0002, give or take 0.0002. The next
// injection overwrites halfRoundTrip, so a caller must take the figure for one event before making
// another.
double Hands::sync(double before)
{
    XSync(dpy, False);
    const double after = MonotonicSeconds();
    halfRoundTrip = (after - before) / 2;
    return (before + after) / 2;
}

double Hands::moveTo(int x, int y)
{
    const double before = MonotonicSeconds();
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x, y, CurrentTime);
    return sync(before);
}

double Hands::button(bool press)
{
    const double before = MonotonicSeconds();
    XTestFakeButtonEvent(dpy, 1, press ? True : False, CurrentTime);
    return sync(before);
}

double Hands::key(unsigned long keysym, bool press)
{
    // Looked up before the clock is read, so that fetching the keyboard mapping does not widen the
    // interval.
    const KeyCode code = XKeysymToKeycode(dpy, keysym);
    const double before = MonotonicSeconds();
    XTestFakeKeyEvent(dpy, code, press ? True : False, CurrentTime);
    return sync(before);
}

// No modifier is held, so the text must consist of characters their keys give unshifted, such as
// digits. The gap runs from the release of one key to the press of the next.
void Hands::type(const std::string &text, double gapSeconds)
{
    for (char c : text) {
        const char name[2] = {c, 0};
        // Digits and letters are their own keysym names; the point and the minus sign have to be
        // spelled out.
        unsigned long keysym = XStringToKeysym(name);
        if (c == '.')
            keysym = XStringToKeysym("period");
        else if (c == '-')
            keysym = XStringToKeysym("minus");
        key(keysym, true);
        key(keysym, false);
        const double until = MonotonicSeconds() + gapSeconds;
        while (MonotonicSeconds() < until)
            usleep(500);
    }
}

RepaintWatch::RepaintWatch(Display *display, Window window)
    : dpy(display)
{
    int errorBase = 0;
    if (!XDamageQueryExtension(dpy, &eventBase, &errorBase))
        throw std::runtime_error("the X server has no DAMAGE");
    // At this level every drawing operation is reported without the damage having to be subtracted
    // in between.
    damage = XDamageCreate(dpy, window, XDamageReportRawRectangles);
    XSync(dpy, False);
}

RepaintWatch::~RepaintWatch()
{
    // Gone with the window when the program has ended; still there if a run was cut short.
    XDamageDestroy(dpy, damage);
    XSync(dpy, False);
}

// The time is that of taking the event from the queue, not of the drawing, so it is only as close
// as the calls are frequent. Events of other kinds on this connection are taken out and dropped as
// well.
int RepaintWatch::Take(const Seen &seen)
{
    int count = 0;
    while (XPending(dpy)) {
        XEvent event;
        XNextEvent(dpy, &event);
        const double when = MonotonicSeconds();
        if (event.type == eventBase + XDamageNotify) {
            const auto &notify = reinterpret_cast<const XDamageNotifyEvent &>(event);
            seen(notify.area, when);
            ++count;
        }
    }
    return count;
}

void RepaintWatch::wait(double seconds)
{
    pollfd ready {ConnectionNumber(dpy), POLLIN, 0};
    // Cut to whole milliseconds, 0.0004 s would not wait at all; Driver::step adds a millisecond
    // so that its loop does not spin. A negative timeout would make poll wait without end, hence
    // the floor of 0.
    poll(&ready, 1, std::max(0, static_cast<int>(seconds * 1000)));
}

std::string WindowName(Display *display, Window window)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::string name;
    // The length counts units of four bytes, so up to 1024 bytes are read. A property that is
    // absent or of another type leaves the name empty.
    if (XGetWindowProperty(display, window, netName, 0, 256, False, utf8, &type, &format, &count,
                           &after, &data)
            == Success
        && data) {
        name.assign(reinterpret_cast<char *>(data), count);
        XFree(data);
    }
    return name;
}

pid_t WindowPid(Display *display, Window window)
{
    const Atom netPid = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    pid_t pid = -1;
    if (XGetWindowProperty(display, window, netPid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data)
            == Success
        && data) {
        // Xlib hands over 32-bit property items as longs, even where a long has 64 bits. Without
        // the property the result stays -1, which matches no process.
        if (count == 1)
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long *>(data));
        XFree(data);
    }
    return pid;
}

PixelRect WindowArea(Display *display, Window window)
{
    XWindowAttributes attributes {};
    XGetWindowAttributes(display, window, &attributes);
    int x = 0, y = 0;
    Window child = None;
    // The attributes give a position relative to the parent, which may be a frame; translating the
    // inside's corner gives its place on the screen.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}
