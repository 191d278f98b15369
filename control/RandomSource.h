#pragma once

// Uniform pseudo-random values in [0, 1).
class RandomSource
{
public:
    virtual ~RandomSource() = default;
    virtual void SeedFromTimer() = 0;
    virtual double Next() = 0;
};
