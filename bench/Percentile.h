#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <utility>
#include <vector>

// The nearest rank: the smallest value that at least this share of all values do not exceed.
inline double Percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const auto rank
        = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// The same values without their signs.
inline std::vector<double> Magnitudes(std::vector<double> values)
{
    for (double &v : values)
        v = std::fabs(v);
    return values;
}

// Prints the five errors of the largest magnitude, each with how far it may be off: whether a large
// error is the program's or the benchmark's own uncertainty.
inline void PrintLargestErrors(const char *label, std::vector<std::pair<double, double>> errors)
{
    std::sort(errors.begin(), errors.end(),
              [](const auto &a, const auto &b) { return std::fabs(a.first) > std::fabs(b.first); });
    std::printf("  %s (ms, +- how far each may be off):", label);
    for (std::size_t i = 0; i < errors.size() && i < 5; ++i)
        std::printf(" %+.2f +- %.2f", errors[i].first, errors[i].second);
    std::printf("\n");
}
