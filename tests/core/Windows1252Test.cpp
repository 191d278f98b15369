#include "text/Windows1252.h"

#include <gtest/gtest.h>
#include <string>

// Word lists and Results.txt hold Windows-1252 bytes; the window shows and takes UTF-8.

TEST(Windows1252, DecodesTheBytesOfTheCodePage)
{
    const struct
    {
        const char *bytes;
        const char *utf8;
    } cases[] = {
        {"toip", "toip"},
        {"\x80", "\xe2\x82\xac"}, // euro sign
        {"\xe9", "\xc3\xa9"}, // e acute
        {"caf\xe9", "caf\xc3\xa9"}, //
        {"\x81", "\xef\xbf\xbd"}, // undefined: replacement character
        {"\x8d\x8f\x90\x9d", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\x8a", "\xc5\xa0"}, // S caron
        {"\x93quoted\x94", "\xe2\x80\x9cquoted\xe2\x80\x9d"},
        {"\x96", "\xe2\x80\x93"}, // en dash
        {"\x9f", "\xc5\xb8"}, // Y diaeresis
        {"\xa0", "\xc2\xa0"}, // no-break space
        {"\xff", "\xc3\xbf"},
        {"a\tb", "a\tb"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Windows1252ToUtf8(c.bytes), c.utf8);
    }
    EXPECT_EQ(Windows1252ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Windows1252, EncodesWhatTheCodePageHoldsAndAQuestionMarkForTheRest)
{
    const struct
    {
        const char *utf8;
        const char *bytes;
    } cases[] = {
        {"toip", "toip"},
        {"\xe2\x82\xac", "\x80"},
        {"caf\xc3\xa9", "caf\xe9"},
        {"\xe2\x80\x9c"
         "a"
         "\xe2\x80\x9d",
         "\x93"
         "a"
         "\x94"},
        {"\xc4\x80", "?"}, // A macron: not in the code page
        {"\xe4\xb8\xad", "?"}, // a CJK character
        {"\xf0\x9f\x98\x80", "?"}, // an emoji, four bytes
        {"\xef\xbf\xbd", "?"}, // the replacement character itself
        {"\xc2\x81", "?"}, // U+0081: a byte the code page leaves undefined
        {"a\xff"
         "b",
         "a?b"}, // a byte that is no UTF-8 at all
        {"a\x80"
         "b",
         "a?b"}, // a stray continuation byte
        {"a\xc3"
         "b",
         "a?b"}, // a lead byte without its continuation
        {"\xc0\x80", "?"}, // an overlong form of NUL
        {"\xc1\xbf", "?"}, // an overlong form of DEL
        {"\xe0\x80\xaf", "?"}, // an overlong form of "/"
        {"\xed\xa0\x80", "?"}, // a surrogate
        {"\xf4\x90\x80\x80", "?"}, // beyond U+10FFFF
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Utf8ToWindows1252(c.utf8), c.bytes);
    }
}

TEST(Windows1252, ACutSequenceAtTheEndLosesNothingAfterIt)
{
    EXPECT_EQ(Utf8ToWindows1252("ab\xe2\x82"), "ab?");
    EXPECT_EQ(Utf8ToWindows1252("\xe2"
                                "a"),
              "?a");
    EXPECT_EQ(Utf8ToWindows1252("\xf0"
                                "ab"),
              "?ab");
    EXPECT_EQ(Utf8ToWindows1252("x\xc3"), "x?");
}

TEST(Windows1252, EveryDefinedByteComesBackFromItsDecodedForm)
{
    const std::string undefined = "\x81\x8d\x8f\x90\x9d";
    std::string all;
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        if (undefined.find(byte) == std::string::npos)
            all += byte;
    }
    ASSERT_EQ(all.size(), 251u);
    EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(all)), all);
    for (char byte : undefined)
        EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(std::string(1, byte))), "?");
}

TEST(Windows1252, LeavesExactlyFiveBytesUndefined)
{
    std::string undefined;
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const bool shownAsReplacement
            = Windows1252ToUtf8(std::string(1, static_cast<char>(byte))) == "\xef\xbf\xbd";
        EXPECT_EQ(IsDefinedInWindows1252(byte), !shownAsReplacement) << b;
        if (!IsDefinedInWindows1252(byte))
            undefined += static_cast<char>(byte);
    }
    EXPECT_EQ(undefined, "\x81\x8d\x8f\x90\x9d");
}
