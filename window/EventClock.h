#pragma once

#include "control/Clock.h"

#include <cstdint>
#include <optional>

// An X server reads the coarse monotonic clock where that counts in milliseconds (a kernel
// ticking 1,000 times a second): the time of the last tick, which lies the same fraction of a
// millisecond past each millisecond of the monotonic clock. That fraction, read off the coarse
// clock now; none where the server reads the monotonic clock itself.
double ServerTickPhase();

// Where the display server tells when it took the window's latest paint: the stamp of its clock,
// as on an input event; none where it cannot say.
class PaintStampSource
{
public:
    virtual ~PaintStampSource() = default;
    virtual std::optional<std::uint32_t> StampOfLastPaint() = 0;
};

// The program's clock at the window: the monotonic clock, except that the first reading while an
// input event of the window's controls is handled is the moment of that event as the display
// server stamped it, whatever the program was doing when the event arrived, and the first after a
// paint is the moment the paint reached the server (Shown). An X server stamps
// its events in whole milliseconds of the monotonic clock (on Linux), cut to 32 bits; the stamp
// is the start of the millisecond in which the key or button went down or up, so the middle of
// that millisecond is taken: off by at most half a millisecond either way.
class EventClock : public Clock
{
public:
    // The clock read for every moment that is not an input event's, and for the texts. The
    // events' stamps are an X server's (the window on an X display or XWayland), whose clock may
    // be the coarse one; a Wayland compositor's are the monotonic clock's own milliseconds.
    explicit EventClock(Clock &system, bool xServerStamps = true);

    // Where an event stamped at this many milliseconds lies on the monotonic clock, read now:
    // the middle of its millisecond, never later than now; none when the stamp cannot be a time
    // of the monotonic clock of the last while (a display server that keeps another clock, a
    // synthetic event without a time). Where the server's clock ticks in whole milliseconds a
    // fraction of one past the monotonic clock's (tickSeconds: ServerTickPhase), the stamp is
    // that tick's, and its millisecond starts that much later.
    static std::optional<double> StampSeconds(double nowSeconds, std::uint32_t stampMilliseconds,
                                              double tickSeconds = 0);

    // The moment a paint reached the display server: the reading of the clock right after the
    // paint was handed over, where that lies in the millisecond the server stamped as the one it
    // took the paint in (start: where that millisecond starts on the monotonic clock); otherwise
    // the program or the server waited for a processor in between, and the middle of the stamped
    // millisecond is taken. Without a stamp, the reading.
    static double ShownSeconds(double handedOverSeconds, std::optional<double> stampStartSeconds);

    // An input event stamped at this time is handed to the experiment now; EventHandled once it
    // has been.
    void EventStamped(std::uint32_t stampMilliseconds);
    void EventHandled();

    // The window has just handed a paint of changed controls to the display server, which can
    // tell when it took it (or null). The next reading of the clock, unless it is an input
    // event's, is the moment the paint reached the server (ShownSeconds), never later than
    // the reading itself: the onset of what was shown, however long the program then waited for a
    // processor. An input event, and the end of its handling, forget it.
    void Shown(PaintStampSource *stamps);

    double MonotonicSeconds() override;
    std::string TimeOfDayText() override { return system.TimeOfDayText(); }
    std::string DateText() override { return system.DateText(); }
    void Sleep(double seconds) override { system.Sleep(seconds); }

private:
    // Where the display server's millisecond starts past the monotonic clock's (ServerTickPhase).
    double TickPhase() const;

    Clock &system;
    bool xServer;
    std::optional<double> eventMoment;
    // The reading right after the latest paint, not yet taken, and who can stamp it.
    std::optional<double> handedOver;
    PaintStampSource *paintStamps = nullptr;
};
