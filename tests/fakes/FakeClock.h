#pragma once

#include "control/Clock.h"

// A clock that moves only when the test advances it (or when the program sleeps on it).
class FakeClock : public Clock
{
public:
    double MonotonicSeconds() override
    {
        now += stepPerRead;
        return now;
    }
    std::string TimeOfDayText() override { return time; }
    std::string DateText() override { return date; }
    void Sleep(double seconds) override
    {
        slept += seconds;
        now += seconds;
    }
    void advance(double seconds) { now += seconds; }

    double now = 1000.0;
    // Added at every reading, so that a busy wait on this clock ends.
    double stepPerRead = 0;
    double slept = 0;
    std::string time = "2:05:07 PM";
    std::string date = "12/20/2004";
};
