#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The text before the first TAB; the whole text when it holds none.
std::string GetFirstField(const std::string &text);
// The text after the first TAB, further TABs included; empty when there is none.
std::string GetRestAfterTab(const std::string &text);
// The first count fields of a line as the program takes them apart, each empty where the line
// lacks it.
std::vector<std::string> TakeFields(const std::string &line, std::size_t count);
// Every field of a line, split at each TAB (a line without one is one field).
std::vector<std::string_view> SplitAtTabs(std::string_view line);
