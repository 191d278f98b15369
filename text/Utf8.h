#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What decoding does where bytes are not UTF-8: a byte UTF-8 never uses or a continuation byte
// without its lead, a sequence cut short, an overlong form, a surrogate, a value beyond U+10FFFF.
enum class Utf8Faults {
    // The whole text is refused: one that is not UTF-8 throughout is taken for another encoding.
    Refuse,
    // Each fault stands for one unknown character, U+FFFD: a stray byte alone; a sequence cut
    // short, its lead byte with the continuation bytes it has and nothing after them.
    Replace,
};

// One step of decoding: the sequence at a place in a text, the code point it stands for and the
// bytes it takes. Not well-formed, it takes a stray byte alone, or a sequence cut short with the
// continuation bytes it has.
struct Utf8Sequence
{
    char32_t c = 0;
    std::size_t length = 0;
    bool wellFormed = false;
};
// The sequence at text[at], at less than the text's size.
Utf8Sequence Utf8SequenceAt(std::string_view text, std::size_t at);

// The code points of a UTF-8 text; nothing only when faults are refused and the text has one.
std::optional<std::u32string> DecodeUtf8(std::string_view text, Utf8Faults faults);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string &out, char32_t c);
