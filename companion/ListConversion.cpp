#include "ListConversion.h"

#include "text/Utf8.h"
#include "text/Windows1252.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace companion {
namespace {

// The code points of UTF-16 text after its byte-order mark, or a problem.
std::optional<std::u32string> DecodeUtf16(std::string_view text, bool bigEndian,
                                          std::string &problem)
{
    if (text.size() % 2 != 0) {
        problem = "the file starts with a UTF-16 mark but holds an odd number of bytes";
        return std::nullopt;
    }
    auto unit = [&](std::size_t k) {
        const auto a = static_cast<unsigned char>(text[k]);
        const auto b = static_cast<unsigned char>(text[k + 1]);
        return static_cast<char32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    std::u32string out;
    for (std::size_t k = 0; k < text.size(); k += 2) {
        const char32_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 2 < text.size()) {
            const char32_t low = unit(k + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out += 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                k += 2;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            problem = "the file starts with a UTF-16 mark but is not UTF-16 throughout";
            return std::nullopt;
        }
        out += u;
    }
    return out;
}

// A letter as messages show it, for instance "ł" (U+0142).
std::string Described(char32_t c)
{
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    std::string letter;
    // Control characters and marks of no width are named by their code alone.
    if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c != 0x200B && c != 0xFEFF)
        AppendUtf8(letter, c);
    return letter.empty() ? std::string(code) : "\"" + letter + "\" (" + code + ")";
}

// The Windows-1252 byte of a letter, found through the program's own decoding so that the bytes
// written are exactly those the program will show as that letter.
std::optional<char> Windows1252Byte(char32_t c)
{
    // ASCII has the same bytes in both encodings and needs no round trip.
    if (c < 0x80)
        return static_cast<char>(c);
    std::string utf8;
    AppendUtf8(utf8, c);
    const std::string byte = Utf8ToWindows1252(utf8);
    // Decoding the byte again must give the same letter, so a byte that stands for another letter
    // is refused.
    if (byte.size() != 1 || Windows1252ToUtf8(byte) != utf8)
        return std::nullopt;
    return byte[0];
}

void Encode(const std::u32string &letters, ConvertedList &list)
{
    const char *const name = list.from == ListEncoding::Utf8 ? "UTF-8" : "UTF-16";
    std::size_t line = 1;
    for (std::size_t k = 0; k < letters.size(); ++k) {
        const char32_t c = letters[k];
        if (const std::optional<char> byte = Windows1252Byte(c)) {
            list.bytes += *byte;
        } else {
            list.problems.push_back(
                {line,
                 "the list is saved as " + std::string(name) + ", and its letter " + Described(c)
                     + " has no place in Windows-1252, the code page the program reads "
                       "its lists in.  Write that word with other letters, or leave it "
                       "out."});
        }
        // Lines end at CR, CR LF or LF, as the program reads them.
        if (c == '\r' || (c == '\n' && (k == 0 || letters[k - 1] != '\r')))
            ++line;
    }
}

} // namespace

ConvertedList ConvertToWindows1252(std::string_view contents)
{
    ConvertedList list;
    const auto starts
        = [&](std::string_view mark) { return contents.substr(0, mark.size()) == mark; };
    if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
        list.from = ListEncoding::Utf16;
        std::string problem;
        const auto letters = DecodeUtf16(contents.substr(2), starts("\xFE\xFF"), problem);
        if (!letters)
            list.problems.push_back({0, problem});
        else
            Encode(*letters, list);
        return list;
    }
    const bool marked = starts("\xEF\xBB\xBF");
    const std::string_view text = marked ? contents.substr(3) : contents;
    // A text that is not UTF-8 throughout is not taken for UTF-8.
    const auto letters = DecodeUtf8(text, Utf8Faults::Refuse);
    if (!letters) {
        if (marked)
            list.problems.push_back(
                {0,
                 "the file starts with a UTF-8 mark but is not UTF-8 throughout; save it "
                 "again as UTF-8 or as Windows-1252"});
        else
            list.bytes.assign(contents); // Windows-1252 already, kept as it stands
        return list;
    }
    bool beyondAscii = false;
    for (char32_t c : *letters)
        beyondAscii = beyondAscii || c >= 0x80;
    if (!marked && !beyondAscii) {
        list.bytes.assign(contents);
        return list;
    }
    list.from = ListEncoding::Utf8;
    Encode(*letters, list);
    return list;
}

} // namespace companion
