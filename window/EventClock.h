#pragma once

#include "control/Clock.h"

#include <cstdint>
#include <optional>

// The program's clock at the window: the monotonic clock, except that the first reading while an
// input event of the window's controls is handled is the moment of that event as the display
// server stamped it, whatever the program was doing when the event arrived. An X server stamps
// its events in whole milliseconds of the monotonic clock (on Linux), cut to 32 bits; the stamp
// is the start of the millisecond in which the key or button went down or up, so the middle of
// that millisecond is taken: off by at most half a millisecond either way.
class EventClock : public Clock
{
public:
    // The clock read for every moment that is not an input event's, and for the texts.
    explicit EventClock(Clock &system);

    // Where an event stamped at this many milliseconds lies on the monotonic clock, read now:
    // the middle of its millisecond, never later than now; none when the stamp cannot be a time
    // of the monotonic clock of the last while (a display server that keeps another clock, a
    // synthetic event without a time).
    static std::optional<double> StampSeconds(double nowSeconds, std::uint32_t stampMilliseconds);

    // An input event stamped at this time is handed to the experiment now; EventHandled once it
    // has been.
    void EventStamped(std::uint32_t stampMilliseconds);
    void EventHandled();

    double MonotonicSeconds() override;
    std::string TimeOfDayText() override { return system.TimeOfDayText(); }
    std::string DateText() override { return system.DateText(); }
    void Sleep(double seconds) override { system.Sleep(seconds); }

private:
    Clock &system;
    std::optional<double> eventMoment;
};
