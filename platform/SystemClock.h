#pragma once

#include "control/Clock.h"

// The system's monotonic clock for latencies and waits; local wall time for the record fields,
// in the forms "2:05:07 PM" and "12/20/2004".
class SystemClock : public Clock
{
public:
    double MonotonicSeconds() override;
    std::string TimeOfDayText() override;
    std::string DateText() override;
    void Sleep(double seconds) override;
};
