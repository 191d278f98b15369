#pragma once

#include <string>
#include <vector>

// A record of Results.txt: the fields joined by single TABs, then a carriage return and a line
// feed.
std::string JoinRecord(const std::vector<std::string> &fields);
