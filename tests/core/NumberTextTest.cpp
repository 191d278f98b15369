/*
 * Checks, table by table, the exact text that numbers are written as, and the values taken back
 * out of text. The three writers share their digits and their switch to exponent form, but differ
 * in the frame: SignSlotText keeps a place for the sign, DirectNumber adds a blank behind and a
 * zero before the point, and PlainNumber has neither slot nor blank. ReadLeadingNumber takes the
 * longest number at the front of a text and tells how far it went. RoundToInt32 reports by its
 * result whether the value fits.
 */
#include "text/NumberText.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>

// The number renderings of the records and the leading-number reader that every file and typed
// response goes through.

TEST(SignSlotText, PutsABlankOrTheMinusInTheSignSlotAndNoZeroBeforeThePoint)
{
    // Singles get seven significant digits. 9999999 is still written in full, while 12345678 needs
    // eight and becomes 1.234568E+07. On the small side .0001 stays plain and .00001 turns into
    // 1E-05. Rounding works on the value a float really holds: 99999999.0f is stored as 100000000,
    // hence 1E+08. Negative zero gets the blank, not the minus.
    const struct
    {
        float number;
        const char *text;
    } cases[] = {
        {12, " 12"},
        {7, " 7"},
        {150, " 150"},
        {0.5f, " .5"},
        {-3, "-3"},
        {-0.25f, "-.25"},
        {0, " 0"},
        {-0.0f, " 0"},
        {2.5f, " 2.5"},
        {193.5f, " 193.5"},
        {0.1f, " .1"},
        {0.0001f, " .0001"},
        {0.00001f, " 1E-05"},
        {-0.00001f, "-1E-05"},
        {1234567, " 1234567"},
        {9999999, " 9999999"},
        {12345678, " 1.234568E+07"},
        {10000000, " 1E+07"},
        {1e20f, " 1E+20"},
        {-1.5e20f, "-1.5E+20"},
        {3.4028235e38f, " 3.402823E+38"},
        {1.0f / 3.0f, " .3333333"},
        {2.0f / 3.0f, " .6666667"},
        {0.99999994f, " .9999999"},
        {999999.94f, " 999999.9"},
        {99999999.0f, " 1E+08"},
        {123.456789f, " 123.4568"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SignSlotText(c.number), c.text);
    }
}

TEST(SignSlotText, WritesWholeNumbersOfThirtyTwoBitsInFull)
{
    // The seven-digit limit does not apply to integers: 2147483647 keeps its ten digits. The
    // smallest value has no positive counterpart in 32 bits, so its digits cannot be had by
    // negating it.
    const struct
    {
        std::int32_t number;
        const char *text;
    } cases[] = {{12, " 12"},
                 {0, " 0"},
                 {1, " 1"},
                 {-7, "-7"},
                 {2147483647, " 2147483647"},
                 {std::numeric_limits<std::int32_t>::min(), "-2147483648"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SignSlotText(c.number), c.text);
    }
}

TEST(DirectNumber, HasABlankAfterAndAZeroBeforeThePoint)
{
    const struct
    {
        float number;
        const char *text;
    } cases[] = {
        {3.25f, " 3.25 "},
        {0.5f, " 0.5 "},
        {200, " 200 "},
        {-3, "-3 "},
        {-0.5f, "-0.5 "},
        {0, " 0 "},
        {-0.0f, " 0 "},
        {87.5f, " 87.5 "},
        {4, " 4 "},
        {1234567, " 1234567 "},
        {12345678, " 1.234568E+07 "},
        {1e20f, " 1E+20 "},
        {0.00001f, " 1E-05 "},
        {0.0001f, " 0.0001 "},
        {1.0f / 3.0f, " 0.3333333 "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DirectNumber(c.number), c.text);
    }
    // Whole numbers get the same frame: a blank or the minus in front and a blank behind.
    EXPECT_EQ(DirectNumber(std::int32_t {200}), " 200 ");
    EXPECT_EQ(DirectNumber(std::int32_t {-4}), "-4 ");
    EXPECT_EQ(DirectNumber(std::int32_t {0}), " 0 ");
}

TEST(PlainNumber, WritesDoublesWithFifteenDigitsAndSinglesWithSeven)
{
    // The form is chosen after rounding to fifteen digits. 99999999999999.99 rounds to
    // 100000000000000, which has fifteen digits and is written in full; 999999999999999.9 rounds
    // to a sixteen-digit number and becomes 1E+15.
    const struct
    {
        double number;
        const char *text;
    } doubles[] = {
        {2.5, "2.5"},
        {0, "0"},
        {-2, "-2"},
        {0.5, "0.5"},
        {-0.25, "-0.25"},
        {2.50, "2.5"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {0.99999999999999989, "1"},
        {99999999999999.99, "100000000000000"},
        {999999999999999.9, "1E+15"},
        {123456789012345, "123456789012345"},
        {1e15, "1E+15"},
        {1234567890123456, "1.23456789012346E+15"},
        {1e20, "1E+20"},
        {1e-5, "1E-05"},
        {1e100, "1E+100"},
        {1e-300, "1E-300"},
    };
    for (const auto &c : doubles) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PlainNumber(c.number), c.text);
    }
    // Singles must not be widened and written as doubles: 0.1f would then come out as
    // 0.100000001490116.
    EXPECT_EQ(PlainNumber(0.1f), "0.1");
    EXPECT_EQ(PlainNumber(1.0f / 3.0f), "0.3333333");
    EXPECT_EQ(PlainNumber(-4.0f), "-4");
}

TEST(LeadingNumber, ReadsAsFarAsTheTextFormsANumber)
{
    // Blanks, tabs and line feeds in front are skipped, but a carriage return or the byte A0 stops
    // the reading. An exponent counts only with a digit in it, so "1e+" is 1 with length 1.
    // Hexadecimal, "inf" and "nan" are not numbers here, though the 0 of "0x10" is. The A0 literal
    // is split because a hex escape would otherwise swallow the digits after it.
    const struct
    {
        const char *text;
        double value;
        // Characters used, skipped blanks included: " \t\n 7 " gives 5, without the blank behind.
        // A length of 0 means no number was found, which tells "abc" from a real 0.
        std::size_t length;
    } cases[] = {
        {"12", 12, 2},
        {"12abc", 12, 2},
        {"abc", 0, 0},
        {"", 0, 0},
        {"   ", 0, 0},
        {"  12", 12, 4},
        {"\t12", 12, 3},
        {"\n12", 12, 3},
        {" \t\n 7 ", 7, 5},
        {"1e3", 1000, 3},
        {"1E3", 1000, 3},
        {"1e+3", 1000, 4},
        {"25e-1", 2.5, 5},
        {"1e", 1, 1},
        {"1e+", 1, 1},
        {"1ex", 1, 1},
        {".5", 0.5, 2},
        {"-.5", -0.5, 3},
        {"+7", 7, 2},
        {"-3", -3, 2},
        {"12.", 12, 3},
        {"2.50", 2.5, 4},
        {"1,500", 1, 1},
        {"2,5", 2, 1},
        {"1.2.3", 1.2, 3},
        {".", 0, 0},
        {"-", 0, 0},
        {"+", 0, 0},
        {"-.", 0, 0},
        {".e3", 0, 0},
        {"--7", 0, 0},
        {"- 7", 0, 0},
        {"0x10", 0, 1},
        {"inf", 0, 0},
        {"nan", 0, 0},
        {"\r12", 0, 0},
        {"\xa0"
         "12",
         0, 0},
        {" 12\t3.5\tx", 12, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        const LeadingNumber n = ReadLeadingNumber(c.text);
        EXPECT_EQ(n.value, c.value);
        EXPECT_EQ(n.length, c.length);
        EXPECT_FALSE(n.outOfRange);
    }
}

TEST(LeadingNumber, TellsANumberBeyondDoublePrecision)
{
    for (const char *text : {"1e999", "-1e999", "1e309"}) {
        SCOPED_TRACE(text);
        const LeadingNumber n = ReadLeadingNumber(text);
        EXPECT_TRUE(n.outOfRange);
        // The length still covers the whole number, so a caller can go on behind it.
        EXPECT_EQ(n.length, std::string(text).size());
    }
    // A 1 and 400 zeros: too large without any exponent being written.
    const std::string manyDigits = "1" + std::string(400, '0');
    EXPECT_TRUE(ReadLeadingNumber(manyDigits).outOfRange);
    EXPECT_FALSE(ReadLeadingNumber("1e308").outOfRange);
    // A number too small to hold is zero, not out of range.
    const LeadingNumber tiny = ReadLeadingNumber("1e-999");
    EXPECT_FALSE(tiny.outOfRange);
    EXPECT_EQ(tiny.value, 0);
}

TEST(LeadingNumber, ReadsThePointWhateverTheUsersLocale)
{
    // A user whose locale writes a decimal comma still has "2.5" read as two and a half.
    const char *before = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because a later setlocale call may overwrite the text the pointer leads to.
    const std::string saved = before ? before : "C";
    // A failed setlocale changes nothing, so skipping here leaves no locale to restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE"))
        GTEST_SKIP() << "no locale with a decimal comma on this system";
    EXPECT_EQ(ReadLeadingNumber("2.5").value, 2.5);
    // The comma ends the number even where the locale uses it as the decimal point.
    EXPECT_EQ(ReadLeadingNumber("2,5").value, 2);
    EXPECT_EQ(SignSlotText(2.5f), " 2.5");
    EXPECT_EQ(PlainNumber(2.5), "2.5");
    // The locale belongs to the whole process. The checks above are EXPECTs, so a failed one still
    // gets here and later tests do not inherit the comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(RoundToInt32, RoundsHalvesToTheEvenNeighbour)
{
    // 12.5 goes down to 12 and 13.5 up to 14, both even. The range is judged on the rounded value:
    // 2147483647.4 is above the largest integer but rounds to it and is accepted.
    const struct
    {
        double value;
        std::int32_t rounded;
    } cases[] = {
        {12.5, 12},
        {13.5, 14},
        {-2.5, -2},
        {-3.5, -4},
        {0.5, 0},
        {1.5, 2},
        {12.4, 12},
        {12.6, 13},
        {-0.4, 0},
        {0, 0},
        {7, 7},
        {2147483647, 2147483647},
        {2147483647.4, 2147483647},
        {-2147483648.0, std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // Not among the expected results, so a call that returns true without storing anything is
        // caught.
        std::int32_t result = -99;
        EXPECT_TRUE(RoundToInt32(c.value, result));
        EXPECT_EQ(result, c.rounded);
    }
}

TEST(RoundToInt32, RefusesWhatAThirtyTwoBitIntegerCannotHold)
{
    // 2147483647.5 lies halfway, and its even neighbour is 2147483648, one too many. -2147483648.6
    // rounds to one below the smallest value.
    const double cases[] = {2147483647.5,
                            2147483648.0,
                            -2147483648.6,
                            1e10,
                            -1e10,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::nan("")};
    for (double value : cases) {
        SCOPED_TRACE(value);
        std::int32_t result = 42;
        EXPECT_FALSE(RoundToInt32(value, result));
        // A refusal must leave the caller's variable as it was.
        EXPECT_EQ(result, 42);
    }
}
