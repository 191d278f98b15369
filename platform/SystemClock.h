#pragma once

#include "control/Clock.h"

// The system's monotonic clock for latencies and waits; local wall time for the record fields,
// in the forms "2:05:07 PM" and "12/20/2004".
class SystemClock : public Clock
{
public:
    double monotonicSeconds() override;
    std::string timeOfDayText() override;
    std::string dateText() override;
    void sleep(double seconds) override;
};
