#pragma once

#include <cstdint>
#include <string_view>

// The subject number written in the first field of the last line of Results.txt (0 when the file
// is empty or its last line does not begin with a number). Returns false when that number does
// not fit a 32-bit signed integer.
bool LastSubjectNumber(std::string_view contents, std::int32_t &number);
