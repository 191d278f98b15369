#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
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
