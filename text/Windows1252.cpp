#include "text/Windows1252.h"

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
    auto isContinuation = [&](std::size_t k) {
        return k < utf8.size() && (static_cast<unsigned char>(utf8[k]) & 0xC0) == 0x80;
    };
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t c = 0;
        char32_t smallest = 0;
        if ((b & 0xE0) == 0xC0) {
            length = 2;
            c = b & 0x1F;
            smallest = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            c = b & 0x0F;
            smallest = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
            c = b & 0x07;
            smallest = 0x10000;
        } else {
            // A stray continuation byte, or a byte that UTF-8 never uses.
            out += '?';
            ++i;
            continue;
        }
        // A sequence cut short stands for one unknown character: its lead byte and the
        // continuation bytes it has, nothing after them.
        std::size_t taken = 1;
        while (taken < length && isContinuation(i + taken)) {
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + taken]) & 0x3F);
            ++taken;
        }
        i += taken;
        // Overlong forms, surrogates and values beyond Unicode are no characters either.
        const bool valid
            = taken == length && c >= smallest && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        char encoded = '?';
        if (valid) {
            if (c >= 0xA0 && c <= 0xFF) {
                encoded = static_cast<char>(c);
            } else {
                for (unsigned k = 0; k < 32; ++k)
                    if (High[k] != 0 && High[k] == c)
                        encoded = static_cast<char>(0x80 + k);
            }
        }
        out += encoded;
    }
    return out;
}

void AppendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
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
