/*
 * Checks that a word list in ASCII, Windows-1252, UTF-8 or UTF-16 comes out as Windows-1252 bytes,
 * or that each letter without a byte there is reported. Each list goes through
 * ConvertToWindows1252 once and is judged by its bytes, the encoding it was read as, or its
 * problems. A problem carries a line counted from 1, or 0 when it concerns the file as a whole.
 */
#include "ListConversion.h"

#include <gtest/gtest.h>

namespace {

using namespace companion;

TEST(ConvertToWindows1252, ListsTheProgramCanRead)
{
    struct Case
    {
        const char *name;
        std::string contents;
        ListEncoding from;
        std::string bytes;
    };
    // The encoding has to be found from the bytes alone: \xF6 followed by m is not valid UTF-8, so
    // that list counts as Windows-1252. The UTF-16 rows give std::string a length because their
    // zero bytes would otherwise end the text. Literals are split where a letter after a hex
    // escape is itself a hex digit, as \xBFb would be read as one escape.
    const Case cases[] = {
        {"ASCII is kept", "blick\tbnick\tonset\t2.5\r\n", ListEncoding::Windows1252,
         "blick\tbnick\tonset\t2.5\r\n"},
        {"Windows-1252 is kept byte for byte", "pl\xF6m\tcaf\xE9\tn\x81te\t1\r\n",
         ListEncoding::Windows1252, "pl\xF6m\tcaf\xE9\tn\x81te\t1\r\n"},
        {"UTF-8 letters become their bytes", "pl\xC3\xB6m\tcaf\xC3\xA9\t\xC3\xB1\t1\r\n",
         ListEncoding::Utf8, "pl\xF6m\tcaf\xE9\t\xF1\t1\r\n"},
        {"UTF-8 of the letters in 0x80 to 0x9F",
         "\xE2\x82\xAC\t\xC5\x93\t\xE2\x80\x9Cq\xE2\x80\x9D\n", ListEncoding::Utf8,
         "\x80\t\x9C\t\x93q\x94\n"},
        {"a UTF-8 mark goes, ASCII after it stays",
         "\xEF\xBB\xBF"
         "blick\tbnick\r\n",
         ListEncoding::Utf8, "blick\tbnick\r\n"},
        {"UTF-16 little-endian with its mark", std::string("\xFF\xFEp\0l\0\xF6\0m\0\r\0\n\0", 14),
         ListEncoding::Utf16, "pl\xF6m\r\n"},
        {"UTF-16 big-endian with its mark", std::string("\xFE\xFF\0c\0a\0f\0\xE9\x20\xAC", 12),
         ListEncoding::Utf16, "caf\xE9\x80"},
        {"an empty list", "", ListEncoding::Windows1252, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ConvertedList list = ConvertToWindows1252(c.contents);
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty vector.
        EXPECT_TRUE(list.problems.empty()) << list.problems.front().message;
        EXPECT_EQ(list.from, c.from);
        EXPECT_EQ(list.bytes, c.bytes);
    }
}

TEST(ConvertToWindows1252, LettersTheCodePageCannotHoldAreToldWithTheirLine)
{
    struct Case
    {
        const char *name;
        std::string contents;
        std::size_t line;
        std::string told; // a part of the message
    };
    const Case cases[] = {
        {"a Czech letter on line 2, lines ended by CR LF",
         "blick\r\n\xC5\x99"
         "ad\r\n",
         2, "\"\xC5\x99\" (U+0159)"},
        {"lines ended by CR alone", "a\rb\rc\xE2\x84\xA2\xCE\xB1\r", 3, "\"\xCE\xB1\" (U+03B1)"},
        {"lines ended by LF alone", "a\nb\n\n\xE4\xB8\xAD\n", 4, "U+4E2D"},
        {"a mark of no width is named by its code", "blick\xE2\x80\x8B\n", 1, "U+200B"},
        {"a letter beyond the first plane", "\xF0\x9F\x98\x80\n", 1, "U+1F600"},
        {"a control character of C1", "x\xC2\x81\n", 1, "U+0081"},
        {"UTF-16 with a letter beyond the code page", std::string("\xFF\xFEx\0\n\0\x59\x01", 8), 2,
         "U+0159"},
        {"a UTF-8 mark before bytes that are not UTF-8", "\xEF\xBB\xBFpl\xF6m\r\n", 0,
         "not UTF-8 throughout"},
        {"a UTF-16 mark before an odd number of bytes", "\xFF\xFEx", 0, "odd number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ConvertedList list = ConvertToWindows1252(c.contents);
        ASSERT_EQ(list.problems.size(), 1u);
        EXPECT_EQ(list.problems[0].line, c.line);
        EXPECT_NE(list.problems[0].message.find(c.told), std::string::npos)
            << list.problems[0].message;
    }
}

TEST(ConvertToWindows1252, EveryLetterThatCannotBeHeldIsTold)
{
    const ConvertedList list = ConvertToWindows1252("\xC5\x99\t\xC5\x99\r\nok\r\n\xC4\x8D\r\n");
    ASSERT_EQ(list.problems.size(), 3u);
    EXPECT_EQ(list.problems[0].line, 1u);
    EXPECT_EQ(list.problems[1].line, 1u);
    EXPECT_EQ(list.problems[2].line, 3u);
}

} // namespace
