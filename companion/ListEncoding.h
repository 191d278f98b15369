#pragma once

#include "FolderCheck.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace companion {

// The program reads a word list's bytes as they stand, one byte a letter in Windows-1252. A list
// saved otherwise shows and records other letters than were written; these find such lists.

// The byte-order mark some editors put before UTF-8 text.
inline constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

// True for text saved as UTF-16: with its byte-order mark, or with a NUL beside most letters.
bool IsUtf16(std::string_view contents);

// Where the first UTF-8 sequence of two or more bytes stands in text, or npos. A well-formed
// sequence of that kind is seldom met in Windows-1252 text ("Ã¤" would be one).
std::size_t FindUtf8Sequence(std::string_view text);

// What in a list's bytes would make the program read other letters than were written: a UTF-16
// file (one problem for the whole file), a byte-order mark, and every line holding UTF-8
// sequences. Each names the file (name) and the line, and says what to do.
std::vector<FolderProblem> CheckListEncoding(const std::string &name, std::string_view contents);

} // namespace companion
