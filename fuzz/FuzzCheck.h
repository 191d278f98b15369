#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// A broken promise of the code under test: print what was expected and stop, so the fuzzer keeps
// the input that broke it.
#define FUZZ_CHECK(condition, what)                                                                \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: broken: %s\n  (%s)\n", __FILE__, __LINE__, #condition,    \
                         std::string(what).c_str());                                               \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// The bytes of a text made printable for a report.
inline std::string Shown(std::string_view text)
{
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "\"";
}

// True when read is value to within the given significant digits (rounding to nearest).
inline bool WithinDigits(double read, double value, int digits)
{
    if (read == value)
        return true;
    const double bound = 0.5 * std::pow(10.0, 1 - digits) * std::fabs(value);
    // A hair of slack for the reading's own rounding to double precision.
    return std::fabs(read - value) <= bound * (1 + 1e-9);
}
