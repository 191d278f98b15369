#pragma once

#include <string>

// The value of a decimal number text read in the "C" locale, whose decimal point is "." whatever
// the user's regional settings: correctly rounded, infinity when it is too large for double
// precision. Each system's C library names its locale-taking conversion differently.
double ClassicDecimal(const std::string &text);
