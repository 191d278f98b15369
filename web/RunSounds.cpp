/*
 * Works out which sound files a run needs from its two word lists, and writes their names so that
 * they can travel in an address. veltran_sounds encodes each name for the page, and
 * veltran_put_file decodes it again before the file is stored.
 */
#include "web/RunSounds.h"

#include "stimuli/WordListFile.h"
#include "stimuli/WordOfARun.h"

std::vector<std::string> SoundsOfARun(std::string_view testItems, std::string_view fillers)
{
    std::vector<WordListProblem> problems;
    const std::vector<TestItemEntry> items = ParseTestItems(testItems, problems);
    const std::vector<FillerEntry> fillerEntries = ParseFillers(fillers, problems);
    std::vector<std::string> names;
    for (const WordOfARun &w : PlayedWordsOfARun(items, fillerEntries))
        names.push_back(w.word + ".wav");
    return names;
}

std::string PercentEncoded(std::string_view bytes)
{
    static const char Hex[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        // A byte such as 0xE9 can be negative as a char and would index outside Hex; unsigned, it
        // gives "%E9".
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-'
            || b == '.' || b == '_' || b == '~') {
            text += c;
        } else {
            text += '%';
            text += Hex[b >> 4];
            text += Hex[b & 15];
        }
    }
    return text;
}

std::string PercentDecoded(std::string_view text)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie within the text: "%41" gives "A", but a final "%4" stays as it is.
        if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0
            && digit(text[i + 2]) >= 0) {
            bytes += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
            // Passing over the digits keeps a decoded "%" from starting another code: "%2541"
            // gives "%41".
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}
