#include "window/EventClock.h"

#include <algorithm>
#include <cmath>

namespace {
// How long an input event may have waited for the program (a step that was still running, the
// wait after a sound) and still be taken at its stamp. A stamp further back, or ahead of now,
// is of another clock.
constexpr std::uint32_t LongestWaitMilliseconds = 60000;
} // namespace

EventClock::EventClock(Clock &systemClock)
    : system(systemClock)
{
}

std::optional<double> EventClock::StampSeconds(double nowSeconds, std::uint32_t stampMilliseconds)
{
    if (!(nowSeconds >= 0) || stampMilliseconds == 0)
        return std::nullopt;
    const auto nowMilliseconds = static_cast<std::uint64_t>(std::floor(nowSeconds * 1000));
    // How many milliseconds the stamp lies behind now, across the wrap of its 32 bits.
    const std::uint32_t behind = static_cast<std::uint32_t>(nowMilliseconds) - stampMilliseconds;
    if (behind > LongestWaitMilliseconds || behind > nowMilliseconds)
        return std::nullopt;
    const double start = static_cast<double>(nowMilliseconds - behind) / 1000;
    return std::min(nowSeconds, start + 0.0005);
}

void EventClock::EventStamped(std::uint32_t stampMilliseconds)
{
    eventMoment = StampSeconds(system.MonotonicSeconds(), stampMilliseconds);
}

void EventClock::EventHandled()
{
    eventMoment.reset();
}

double EventClock::MonotonicSeconds()
{
    if (eventMoment) {
        const double moment = *eventMoment;
        eventMoment.reset();
        return moment;
    }
    return system.MonotonicSeconds();
}
