#pragma once

#include <string>
#include <vector>

// A command line that a program reading it by the Windows rules (CommandLineToArgvW, the C
// runtime's own) takes apart into exactly these words: a word with blanks, TABs or quotes is put in
// quotes, its quotes and the backslashes before them escaped.
std::wstring CommandLineOf(const std::vector<std::wstring> &words);
