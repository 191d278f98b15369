#pragma once

#include "control/RandomSource.h"

#include <random>

// Seeded from QueryPerformanceCounter, which differs from one start to the next.
class WindowsRandomSource : public RandomSource
{
public:
    void SeedFromTimer() override;
    double Next() override;

private:
    std::mt19937_64 generator;
};
