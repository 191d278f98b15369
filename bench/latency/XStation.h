#pragma once

// The benchmark's view of the screen and its hands: an X server of its own (Xvfb), screen regions
// read back through shared memory as a software photodiode, and input injected through XTEST.

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

double MonotonicSeconds();

// What the scheduler has given all threads of one process so far: time on a CPU, and time spent
// ready to run but waiting for a CPU (from /proc/PID/task/*/schedstat).
struct CpuTimes
{
    double runningMs = 0;
    double waitingMs = 0;
};
CpuTimes ProcessCpuTimes(pid_t pid);

struct PixelRect
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
};

// Xvfb on a display it picks itself; ended with the object.
class VirtualScreen
{
public:
    VirtualScreen(int width, int height);
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen &) = delete;
    VirtualScreen &operator=(const VirtualScreen &) = delete;

    const std::string &display() const { return name; }
    pid_t pid() const { return server; }
    int width() const { return w; }
    int height() const { return h; }

private:
    pid_t server = -1;
    std::string name;
    int w;
    int h;
};

// One region of the root window, read in one request into shared memory.
class ScreenRegion
{
public:
    ScreenRegion(Display *display, const PixelRect &rect);
    ~ScreenRegion();
    ScreenRegion(const ScreenRegion &) = delete;
    ScreenRegion &operator=(const ScreenRegion &) = delete;

    // Reads the region as the server holds it now; returns the time in the middle of the
    // request, when the server's copy was taken as closely as this side can tell.
    double grab();
    std::uint32_t pixel(int x, int y) const;
    bool isDark(int x, int y) const;
    int darkCount() const;
    // The rightmost and leftmost dark pixel of row y (region coordinates), or -1.
    int lastDark(int y) const;
    int firstDark(int y) const;
    // The pixels as last read, and whether they are the same as such a copy.
    std::vector<char> Copy() const;
    bool sameAs(const std::vector<char> &pixels) const;
    // Keeps a copy of the pixels as last read; true when they differ from the copy kept before.
    bool changedSinceKept();
    const PixelRect &rect() const { return area; }

private:
    std::size_t bytes() const;
    Display *dpy;
    PixelRect area;
    XShmSegmentInfo segment {};
    XImage *image = nullptr;
    std::vector<char> kept;
};

// The subject's hands: pointer and keys through XTEST. Each call returns once the server has
// made the event, with the moment in the middle of that round trip.
class Hands
{
public:
    explicit Hands(Display *display);
    double moveTo(int x, int y);
    double button(bool press);
    double key(unsigned long keysym, bool press);
    // Types a text of digits, signs and points: a press and a release per character.
    void type(const std::string &text, double gapSeconds);
    // How far the moment returned by the last call may be off: half its round trip.
    double uncertainty() const { return halfRoundTrip; }

private:
    double sync(double before);
    Display *dpy;
    double halfRoundTrip = 0;
};

// Every repaint of one window as it reaches the server: the DAMAGE extension reports each area
// drawn, and the report is taken as it arrives, with no reading of the screen.
class RepaintWatch
{
public:
    RepaintWatch(Display *display, Window window);
    ~RepaintWatch();
    RepaintWatch(const RepaintWatch &) = delete;
    RepaintWatch &operator=(const RepaintWatch &) = delete;

    using Seen = std::function<void(const XRectangle &area, double when)>;
    // Hands every report that has arrived to seen, in window coordinates; returns how many.
    int Take(const Seen &seen);
    // Waits at most this long for a report to arrive.
    void wait(double seconds);

private:
    Display *dpy;
    Damage damage = 0;
    int eventBase = 0;
};

// Window helpers.
std::string WindowName(Display *display, Window window);
pid_t WindowPid(Display *display, Window window);
// The window's inside, in root coordinates.
PixelRect WindowArea(Display *display, Window window);
