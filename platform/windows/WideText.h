#pragma once

#include <string>

// Texts at the edge of the Windows API, which takes UTF-16. Inside the program a path is UTF-8
// (the program folder, as the system gives it) joined with a word of the lists in Windows-1252
// (a sound's name); the lists' and the screen's texts are Windows-1252.

// A path for the wide API: what forms UTF-8 is read as UTF-8, every other byte as Windows-1252, so
// that "C:\Users\Jörg\study" + "\café.wav" names the file the lab sees under that name. "/" is
// made "\".
std::wstring WidePath(const std::string &path);
// The same reading of a text that is not only a path (a command-line argument): "/" stays.
std::wstring WideProgramText(const std::string &text);

std::string Utf8FromWide(const std::wstring &text);
std::wstring WideFromUtf8(const std::string &text);

// The lists' code page, through the system's own conversion.
std::wstring WideFromWindows1252(const std::string &text);
// Characters Windows-1252 lacks become "?".
std::string Windows1252FromWide(const std::wstring &text);
