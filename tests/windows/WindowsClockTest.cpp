/*
 * Runs the Windows clock against real time: one test spins on its counter and times a short sleep
 * with it, the other matches its time and date texts against patterns.
 */
#include "platform/windows/WindowsClock.h"

#include <gtest/gtest.h>
#include <regex>

TEST(WindowsClock, CountsOnFinelyAndWaitsAboutItsTime)
{
    WindowsClock clock;
    const double start = clock.MonotonicSeconds();
    double next = clock.MonotonicSeconds();
    while (next == start)
        next = clock.MonotonicSeconds();
    // The counter moves on in far less than a millisecond (GetMessageTime would not).
    EXPECT_LT(next - start, 0.001);
    const double before = clock.MonotonicSeconds();
    clock.Sleep(0.02);
    const double slept = clock.MonotonicSeconds() - before;
    // The bounds let 0.02 s come out one millisecond short or nearly half a second long.
    EXPECT_GE(slept, 0.019);
    EXPECT_LT(slept, 0.5);
}

TEST(WindowsClock, GivesTheRecordsTheirTimeAndDateForms)
{
    WindowsClock clock;
    EXPECT_TRUE(std::regex_match(clock.TimeOfDayText(), std::regex(R"(\d{1,2}:\d\d:\d\d [AP]M)")))
        << clock.TimeOfDayText();
    EXPECT_TRUE(std::regex_match(clock.DateText(), std::regex(R"(\d{1,2}/\d{1,2}/\d{4})")))
        << clock.DateText();
}
