#pragma once

// Uniform pseudo-random values in [0, 1).
class RandomSource
{
public:
    virtual ~RandomSource() = default;
    virtual void seedFromTimer() = 0;
    virtual double next() = 0;
};
