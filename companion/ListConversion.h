#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace companion {

// The code page a word list was saved in, as far as its bytes tell.
enum class ListEncoding {
    Windows1252, // what the program reads; also any text that is not valid UTF-8
    Utf8, // valid UTF-8 holding at least one letter beyond ASCII, or a UTF-8 byte-order mark
    Utf16, // a UTF-16 byte-order mark (little- or big-endian)
};

// A letter of a list that the program's code page cannot hold, or a list that cannot be decoded.
struct EncodingProblem
{
    std::size_t line = 0; // counted as the program counts lines; 0 for the file as a whole
    std::string message; // in UTF-8
};

struct ConvertedList
{
    ListEncoding from = ListEncoding::Windows1252;
    std::string bytes; // the list in Windows-1252, line ends as they stood
    std::vector<EncodingProblem> problems; // when not empty, bytes is not to be used
};

// Brings a list as an editor saved it to the Windows-1252 bytes the program reads. A list that
// is already Windows-1252 (or ASCII) is kept byte for byte. A UTF-8 or UTF-16 list is converted
// letter by letter; every letter Windows-1252 has no byte for is a problem, with its line.
ConvertedList ConvertToWindows1252(std::string_view contents);

} // namespace companion
