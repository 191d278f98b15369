#include "stimuli/Windows1252.h"

// Placeholder until the code page conversion lands.
std::string Windows1252ToUtf8(std::string_view bytes) { return std::string(bytes); }
std::string Utf8ToWindows1252(std::string_view utf8) { return std::string(utf8); }
