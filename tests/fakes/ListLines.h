#pragma once

#include <string>

// A word list of count lines: prefix, the line's number, then rest; CR LF after each.
inline std::string ListLines(int count, const std::string &prefix, const std::string &rest)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += prefix + std::to_string(i) + rest + "\r\n";
    return text;
}
