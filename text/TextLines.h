#pragma once

#include <string>
#include <string_view>
#include <vector>

// The lines of a text file: a line ends at a carriage return, a carriage return and line feed, or
// a line feed alone. A line end after the last line does not make an extra line.
std::vector<std::string> SplitLines(std::string_view contents);
