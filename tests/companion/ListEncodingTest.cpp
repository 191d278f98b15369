#include "ListEncoding.h"

#include <gtest/gtest.h>
#include <string>

using companion::FindUtf8Sequence;

// Check tells a list saved as UTF-8 by its first well-formed sequence of two or more bytes;
// Windows-1252 letters whose bytes only begin like UTF-8 are the list as it should be.
TEST(FindUtf8Sequence, FindsTheFirstWellFormedSequenceAndNoLookAlike)
{
    const std::size_t none = std::string_view::npos;
    const struct
    {
        const char *name;
        std::string text;
        std::size_t at;
    } cases[] = {
        {"plain ASCII", "blick\tbnick", none},
        {"two bytes", "sr\xc3\xa4p", 2},
        {"three bytes after a look-alike", "\xc3 \xe2\x82\xac", 2},
        {"four bytes", "a\xf0\x9f\x98\x80", 1},
        {"Windows-1252 letters alone", "caf\xe9 na\xefve \xc0 \xc3", none},
        {"an overlong form", "\xc0\x80 \xc1\xbf \xe0\x80\xaf \xf0\x80\x80\x80", none},
        {"a surrogate", "\xed\xa0\x80", none},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80 \xf5\x80\x80\x80", none},
        {"cut short at the end", "ab\xe2\x82", none},
        {"a stray continuation byte", "\x80\xa4", none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindUtf8Sequence(c.text), c.at);
    }
}
