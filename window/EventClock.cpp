#include "window/EventClock.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

namespace {
// How long an input event may have waited for the program (a step that was still running, the
// wait after a sound) and still be taken at its stamp. A stamp further back, or ahead of now,
// is of another clock.
constexpr std::uint32_t LongestWaitMilliseconds = 60000;
} // namespace

EventClock::EventClock(Clock &systemClock, bool xServerStamps)
    : system(systemClock)
    , xServer(xServerStamps)
{
}

double ServerTickPhase()
{
#ifdef CLOCK_MONOTONIC_COARSE
    // The server's own test (a resolution of a millisecond or finer); only a tick of a whole
    // millisecond has one fraction past each.
    timespec resolution {}, now {};
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) == 0 && resolution.tv_sec == 0
        && resolution.tv_nsec >= 900000 && resolution.tv_nsec <= 1000000
        && clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0)
        return static_cast<double>(now.tv_nsec % 1000000) / 1e9;
#endif
    return 0;
}

namespace {
// Where the millisecond of a stamp starts on the monotonic clock read now (see StampSeconds).
std::optional<double> StampStart(double nowSeconds, std::uint32_t stampMilliseconds,
                                 double tickSeconds)
{
    if (!(nowSeconds >= 0) || stampMilliseconds == 0)
        return std::nullopt;
    const auto nowMilliseconds = static_cast<std::uint64_t>(std::floor(nowSeconds * 1000));
    // How many milliseconds the stamp lies behind now, across the wrap of its 32 bits.
    const std::uint32_t behind = static_cast<std::uint32_t>(nowMilliseconds) - stampMilliseconds;
    if (behind > LongestWaitMilliseconds || behind > nowMilliseconds)
        return std::nullopt;
    return static_cast<double>(nowMilliseconds - behind) / 1000 + tickSeconds;
}
} // namespace

std::optional<double> EventClock::StampSeconds(double nowSeconds, std::uint32_t stampMilliseconds,
                                               double tickSeconds)
{
    const std::optional<double> start = StampStart(nowSeconds, stampMilliseconds, tickSeconds);
    if (!start)
        return std::nullopt;
    return std::min(nowSeconds, *start + 0.0005);
}

double EventClock::ShownSeconds(double handedOverSeconds, std::optional<double> stampStartSeconds)
{
    if (!stampStartSeconds)
        return handedOverSeconds;
    const double start = *stampStartSeconds;
    if (handedOverSeconds >= start && handedOverSeconds <= start + 0.001)
        return handedOverSeconds;
    return start + 0.0005;
}

double EventClock::TickPhase() const
{
    return xServer ? ServerTickPhase() : 0.0;
}

void EventClock::EventStamped(std::uint32_t stampMilliseconds)
{
    handedOver.reset();
    eventMoment = StampSeconds(system.MonotonicSeconds(), stampMilliseconds, TickPhase());
}

void EventClock::EventHandled()
{
    eventMoment.reset();
    handedOver.reset();
}

void EventClock::Shown(PaintStampSource *stamps)
{
    handedOver = system.MonotonicSeconds();
    paintStamps = stamps;
}

double EventClock::MonotonicSeconds()
{
    if (eventMoment) {
        const double moment = *eventMoment;
        eventMoment.reset();
        handedOver.reset();
        return moment;
    }
    if (handedOver) {
        const double paint = *std::exchange(handedOver, std::nullopt);
        const std::optional<std::uint32_t> stamp
            = paintStamps ? paintStamps->StampOfLastPaint() : std::nullopt;
        const double now = system.MonotonicSeconds();
        const std::optional<double> start
            = stamp ? StampStart(now, *stamp, TickPhase()) : std::nullopt;
        return std::min(now, ShownSeconds(paint, start));
    }
    return system.MonotonicSeconds();
}
