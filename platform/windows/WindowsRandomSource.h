#pragma once

#include "control/RandomSource.h"

#include <random>

// Seeded from QueryPerformanceCounter, which differs from one start to the next.
class WindowsRandomSource : public RandomSource
{
public:
    void seedFromTimer() override;
    double next() override;

private:
    std::mt19937_64 generator;
};
