/*
 * Draws doubles of 53 random bits from a 64-bit Mersenne Twister, which repeats one fixed sequence
 * until seeded.
 */
#include "platform/windows/WindowsRandomSource.h"

#include "platform/windows/Win32.h"

void WindowsRandomSource::SeedFromTimer()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    generator.seed(static_cast<std::uint64_t>(now.QuadPart));
}

double WindowsRandomSource::Next()
{
    return std::generate_canonical<double, 53>(generator);
}
