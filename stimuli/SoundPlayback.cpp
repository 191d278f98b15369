#include "control/Clock.h"
#include "control/Form1.h"
#include "control/SoundOutput.h"
#include "control/StartupFailure.h"
#include "stimuli/SoundFiles.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {
// The longest single sleep of a wait, and the shortest: the wait ends within about a slice of its
// time, and even a clock that has not moved at all since the call is waited on, not spun on.
constexpr double LongestSlice = 0.005;
constexpr double ShortestSlice = 0.0001;
} // namespace

void Form1::StartPlayerAtStartUp()
{
    const std::string trouble = Sound().Ready(*this);
    if (!trouble.empty())
        throw StartupFailure {trouble};
}

void Form1::PlaySound(const std::string &MySound)
{
    // The onset is the moment of the request, before anything else is done.
    OnsetTime = Timer();
    if (!SoundPathLeavesFolder(MySound) && Sound().Play(*this, MySound, OnsetTime))
        return;
    MsgBox("An error has occurred in trying to play the sound " + MySound
           + ".wav.  The program will continue running.");
}

void Form1::WaitABit(const float &TimeAmount)
{
    // A wait of no number of seconds at all is taken as a wait of none.
    const double amount = std::isnan(TimeAmount) ? 0.0 : static_cast<double>(TimeAmount);
    const double start = station.clock.MonotonicSeconds();
    for (;;) {
        const double elapsed = station.clock.MonotonicSeconds() - start;
        if (elapsed > amount)
            return;
        station.clock.Sleep(std::clamp(amount - elapsed, ShortestSlice, LongestSlice));
    }
}
