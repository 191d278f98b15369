/*
 * Converts between UTF-8 bytes and code points. Utf8SequenceAt judges a single sequence, and
 * DecodeUtf8 walks the text by the lengths it returns, which are at least 1, so the walk ends even
 * on faulty bytes. AppendUtf8 goes the other way and does not check that its value is a valid code
 * point.
 */
#include "text/Utf8.h"

namespace {
constexpr char32_t Unknown = 0xFFFD;

bool IsContinuation(std::string_view text, std::size_t k)
{
    // An index past the end counts as no continuation, which stops a sequence cut short by the end
    // of the text.
    return k < text.size() && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80;
}
} // namespace

Utf8Sequence Utf8SequenceAt(std::string_view text, std::size_t at)
{
    const auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x80)
        return {b, 1, true};
    std::size_t length = 0;
    char32_t c = 0;
    // The smallest value that needs this length; C0 80 yields 0, below 0x80, and is therefore
    // overlong.
    char32_t least = 0;
    if ((b & 0xE0) == 0xC0) {
        length = 2, c = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, c = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, c = b & 0x07, least = 0x10000;
    } else {
        return {Unknown, 1, false};
    }
    std::size_t taken = 1;
    // Stopping at the first other byte leaves it for the next step: E2 82 41 gives one unknown
    // character of length 2, then "A".
    while (taken < length && IsContinuation(text, at + taken)) {
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        c = (c << 6) | (static_cast<unsigned char>(text[at + taken]) & 0x3F);
        ++taken;
    }
    // Overlong forms, surrogates and values beyond Unicode are no characters either.
    if (taken == length && c >= least && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF))
        return {c, taken, true};
    return {Unknown, taken, false};
}

std::optional<std::u32string> DecodeUtf8(std::string_view text, Utf8Faults faults)
{
    std::u32string out;
    // A text never has more code points than bytes, so this is enough room.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Sequence sequence = Utf8SequenceAt(text, i);
        if (!sequence.wellFormed && faults == Utf8Faults::Refuse)
            return std::nullopt;
        out += sequence.c;
        i += sequence.length;
    }
    return out;
}

void AppendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // 0xE9 becomes C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
