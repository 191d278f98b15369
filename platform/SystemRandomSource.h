#pragma once

#include "control/RandomSource.h"

#include <random>

class SystemRandomSource : public RandomSource
{
public:
    void SeedFromTimer() override;
    double Next() override;

private:
    /* Default-seeded, so every run draws the same numbers until seedFromTimer is called. */
    std::mt19937_64 generator;
};
