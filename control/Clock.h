#pragma once

#include <string>

// Latencies and waits use a monotonic clock read in double precision, so no latency goes negative
// across midnight and none is coarsened before it is stored. The wall clock gives only the time of
// day and date texts of the records and the backup name.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual double MonotonicSeconds() = 0;
    // For instance "2:05:07 PM".
    virtual std::string TimeOfDayText() = 0;
    // For instance "12/20/2004".
    virtual std::string DateText() = 0;
    // Blocks the calling thread for about this many seconds; handles no event.
    virtual void Sleep(double seconds) = 0;
};
