#pragma once

#include "control/RandomSource.h"

#include <cstdint>

// A small linear congruential generator with a settable seed, so a test can vary the orders.
class FakeRandomSource : public RandomSource
{
public:
    explicit FakeRandomSource(std::uint64_t seed = 1)
        : state(seed)
    {
    }
    void SeedFromTimer() override { ++seeded; }
    double Next() override
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }

    std::uint64_t state;
    int seeded = 0;
};
