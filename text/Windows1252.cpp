#include "text/Windows1252.h"

#include "text/Utf8.h"

#include <cstdint>

namespace {
// Windows-1252 differs from Latin-1 only in 0x80 to 0x9F; 0 marks the five bytes it leaves
// undefined.
constexpr char32_t High[32]
    = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
       0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
       0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t Decode(unsigned char b)
{
    if (b >= 0x80 && b < 0xA0) {
        const char32_t c = High[b - 0x80];
        return c == 0 ? 0xFFFD : c;
    }
    return b;
}
} // namespace

bool IsDefinedInWindows1252(unsigned char byte)
{
    return byte < 0x80 || byte >= 0xA0 || High[byte - 0x80] != 0;
}

std::string Windows1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char b : bytes)
        AppendUtf8(out, Decode(static_cast<unsigned char>(b)));
    return out;
}

std::string Utf8ToWindows1252(std::string_view utf8)
{
    // What is not UTF-8 stands for unknown characters, which the code page cannot hold either.
    const std::u32string letters = DecodeUtf8(utf8, Utf8Faults::Replace).value();
    std::string out;
    out.reserve(letters.size());
    for (const char32_t c : letters) {
        char encoded = '?';
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            encoded = static_cast<char>(c);
        } else {
            for (unsigned k = 0; k < 32; ++k)
                if (High[k] != 0 && High[k] == c)
                    encoded = static_cast<char>(0x80 + k);
        }
        out += encoded;
    }
    return out;
}
