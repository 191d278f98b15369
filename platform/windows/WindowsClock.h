#pragma once

#include "control/Clock.h"

// QueryPerformanceCounter for latencies and waits (10 MHz on current Windows); the local wall time
// for the record fields, in the forms "2:05:07 PM" and "12/20/2004", as on Linux. Waits sleep with
// the system's timer set to 1 ms for as long as the clock lives, so that a slice of a wait is not
// stretched to the default 15.6 ms tick.
class WindowsClock : public Clock
{
public:
    WindowsClock();
    ~WindowsClock() override;
    WindowsClock(const WindowsClock &) = delete;
    WindowsClock &operator=(const WindowsClock &) = delete;

    double MonotonicSeconds() override;
    std::string TimeOfDayText() override;
    std::string DateText() override;
    void Sleep(double seconds) override;

private:
    double ticksPerSecond = 1;
};
