#include "platform/SystemClock.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

double SystemClock::MonotonicSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

namespace {
std::tm LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    return local;
}
} // namespace

std::string SystemClock::TimeOfDayText()
{
    const std::tm t = LocalNow();
    const int hour12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d:%02d %s", hour12, t.tm_min, t.tm_sec,
                  t.tm_hour < 12 ? "AM" : "PM");
    return text;
}

std::string SystemClock::DateText()
{
    const std::tm t = LocalNow();
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d/%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
    return text;
}

void SystemClock::Sleep(double seconds)
{
    if (seconds <= 0)
        return;
    timespec wait {};
    wait.tv_sec = static_cast<time_t>(seconds);
    wait.tv_nsec = static_cast<long>((seconds - static_cast<double>(wait.tv_sec)) * 1e9);
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) { }
}
