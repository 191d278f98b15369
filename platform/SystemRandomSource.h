/*
 * Keeps one 64-bit Mersenne Twister behind the RandomSource interface.
 */
#pragma once

#include "control/RandomSource.h"

#include <random>

class SystemRandomSource : public RandomSource
{
public:
    void seedFromTimer() override;
    double next() override;

private:
    /* Default-seeded, so every run draws the same numbers until seedFromTimer is called. */
    std::mt19937_64 generator;
};
