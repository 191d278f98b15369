#pragma once

#include <string>

// The text before the first TAB; the whole text when it holds none.
std::string GetFirstField(const std::string &text);
// The text after the first TAB, further TABs included; empty when there is none.
std::string GetRestAfterTab(const std::string &text);
