#pragma once

#include <string>
#include <string_view>
#include <vector>

// The sound files a run plays, once each: the experiment's own words and every word of the two
// lists (PlayedWordsOfARun). A word the player refuses (one that would name something outside the
// study's folder) is left out, as its sound is never asked for. The names are the words' bytes in
// the lists' code page, ".wav" after them.
std::vector<std::string> SoundsOfARun(std::string_view testItems, std::string_view fillers);

// A file name as the server takes it in an address: every byte but letters, digits and "-._~"
// written as "%" and two hexadecimal digits.
std::string PercentEncoded(std::string_view bytes);

// The bytes of a name written as PercentEncoded writes it; a "%" not followed by two hexadecimal
// digits stands for itself.
std::string PercentDecoded(std::string_view text);
