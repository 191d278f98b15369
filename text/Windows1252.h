#pragma once

#include <string>
#include <string_view>

// False for the five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D): no
// text in it holds them.
bool IsDefinedInWindows1252(unsigned char byte);
// Decodes Windows-1252 bytes to UTF-8 for display. The five bytes the code page leaves undefined
// show as U+FFFD.
std::string Windows1252ToUtf8(std::string_view bytes);
// Encodes UTF-8 to Windows-1252; a character the code page cannot hold becomes "?", and so does
// each stretch that is not UTF-8 (Utf8Faults::Replace).
std::string Utf8ToWindows1252(std::string_view utf8);
