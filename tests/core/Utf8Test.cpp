/*
 * Runs a table of byte strings through DecodeUtf8 under both fault policies, then sends single
 * code points through AppendUtf8 and back. Refuse gives no value for a text with a fault; Replace
 * must give a value for every row of the table.
 */
#include "text/Utf8.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

// The one decoder, both ways: the companion refuses a list that is not UTF-8 throughout, so as
// to take it for Windows-1252; the window and the page replace what is not UTF-8 in a typed text
// and keep the rest.
TEST(Utf8, DecodesOrRefusesOrReplacesEachFault)
{
    // In the lenient column one U stands for a whole faulty sequence, not for each byte: e0 80 af
    // gives a single U.
    const std::u32string U = U"\uFFFD";
    const struct
    {
        const char *name;
        // A literal is split where a hex digit follows an escape, since "\xffb" would be read as
        // one escape. A text with a NUL needs its length spelled out.
        std::string bytes;
        // Empty input is not a fault: its U"" is a value, unlike std::nullopt.
        std::optional<std::u32string> strict; // none: refused
        std::u32string lenient;
    } cases[] = {
        {"plain ASCII, NUL included", std::string("a\0b", 3), std::u32string(U"a\0b", 3),
         std::u32string(U"a\0b", 3)},
        {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         U"\u00e9\u20ac\U0001F600", U"\u00e9\u20ac\U0001F600"},
        {"the last code point", "\xf4\x8f\xbf\xbf", U"\U0010FFFF", U"\U0010FFFF"},
        {"a byte UTF-8 never uses",
         "a\xff"
         "b",
         std::nullopt, U"a" + U + U"b"},
        {"a stray continuation byte",
         "a\x80"
         "b",
         std::nullopt, U"a" + U + U"b"},
        {"a lead byte without its continuation",
         "a\xc3"
         "b",
         std::nullopt, U"a" + U + U"b"},
        {"a sequence cut short by the end", "ab\xe2\x82", std::nullopt, U"ab" + U},
        {"a cut sequence takes no byte after it",
         "\xe2\x82"
         "\xc3\xa9",
         std::nullopt, U + U"\u00e9"},
        {"an overlong NUL", "\xc0\x80", std::nullopt, U},
        {"an overlong slash", "\xe0\x80\xaf", std::nullopt, U},
        {"a surrogate", "\xed\xa0\x80", std::nullopt, U},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", std::nullopt, U},
        {"empty", "", U"", U""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeUtf8(c.bytes, Utf8Faults::Refuse), c.strict);
        const std::optional<std::u32string> lenient = DecodeUtf8(c.bytes, Utf8Faults::Replace);
        ASSERT_TRUE(lenient.has_value());
        EXPECT_EQ(*lenient, c.lenient);
    }
}

TEST(Utf8, EncodingADecodedTextGivesItsBytesBack)
{
    // Both sides of the changes in encoded length: 7f takes one byte and 80 two, 7ff two and 800
    // three, and 10000 is the first with four.
    for (const char32_t c : {U'\0', U'a', U'\x7f', U'\x80', U'\u07ff', U'\u0800', U'\uFFFD',
                             U'\U00010000', U'\U0010FFFF'}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        std::string bytes;
        AppendUtf8(bytes, c);
        EXPECT_EQ(DecodeUtf8(bytes, Utf8Faults::Refuse), std::u32string(1, c));
    }
}
