#include "platform/SystemRandomSource.h"

#include <chrono>

void SystemRandomSource::SeedFromTimer()
{
    generator.seed(static_cast<std::uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count()));
}

double SystemRandomSource::Next()
{
    return std::generate_canonical<double, 53>(generator);
}
