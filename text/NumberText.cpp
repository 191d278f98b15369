#include "text/NumberText.h"

#include "text/ClassicDecimal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

// Numbers are read and written with "." as the decimal point whatever the user's regional
// settings: the digits of a rendering are taken without the point the C library put between
// them, and the reader converts in the "C" locale of its own, never the user's. The same code
// builds for the browser, whose C++ library has no floating-point character conversions.

namespace {
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The digits of a magnitude rounded to the given number of significant digits, trailing zeros
// removed, and the decimal exponent of the first: 1234.5 with 7 digits gives "12345" and 3.
struct Decimal
{
    std::string digits;
    int exponent = 0;
};

Decimal ToDecimal(double magnitude, int significant)
{
    // Correctly rounded to the nearest, as printf does it: "1.234500e+03".
    char text[64];
    const int size = std::snprintf(text, sizeof text, "%.*e", significant - 1, magnitude);
    const char *end = text + std::clamp(size, 0, static_cast<int>(sizeof text) - 1);
    Decimal d;
    const char *p = text;
    for (; p != end && *p != 'e'; ++p)
        if (IsDigit(*p))
            d.digits += *p;
    if (p != end) {
        ++p;
        const bool negative = p != end && *p == '-';
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        for (; p != end && IsDigit(*p); ++p)
            d.exponent = d.exponent * 10 + (*p - '0');
        if (negative)
            d.exponent = -d.exponent;
    }
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// The value of digits, an optional point and digits, and an optional exponent, correctly rounded;
// infinity when it is too large for double precision, 0 when it is too small to be told from it.
double ConvertNumber(std::string_view number)
{
    return ClassicDecimal(std::string(number));
}

// The text of a magnitude that is not negative and not zero. Fixed notation for decimal exponents
// from -4 to largestFixedExponent, otherwise a mantissa and "E", a sign and at least two digits.
// With leadingZero false, a magnitude below 1 has no zero before the point: ".5".
std::string Render(double magnitude, int significant, int largestFixedExponent, bool leadingZero)
{
    if (std::isinf(magnitude))
        return "1.#INF";
    if (std::isnan(magnitude))
        return "NaN";
    const Decimal d = ToDecimal(magnitude, significant);
    const int e = d.exponent;
    const std::size_t count = d.digits.size();
    if (e > -5 && e <= largestFixedExponent) {
        if (e < 0)
            return (leadingZero ? "0." : ".") + std::string(static_cast<std::size_t>(-e - 1), '0')
                + d.digits;
        const auto whole = static_cast<std::size_t>(e) + 1;
        if (count <= whole)
            return d.digits + std::string(whole - count, '0');
        return d.digits.substr(0, whole) + "." + d.digits.substr(whole);
    }
    std::string text = d.digits.substr(0, 1);
    if (count > 1)
        text += "." + d.digits.substr(1);
    const int size = e < 0 ? -e : e;
    return text + "E" + (e < 0 ? "-" : "+") + (size < 10 ? "0" : "") + std::to_string(size);
}

// Negative zero renders as zero.
std::string Signed(double value, int significant, int largestFixed, const char *positive,
                   bool leadingZero)
{
    if (value == 0)
        return std::string(positive) + "0";
    return (value < 0 ? "-" : positive)
        + Render(std::fabs(value), significant, largestFixed, leadingZero);
}

constexpr int SingleDigits = 7;
constexpr int SingleLargestFixed = 6;
constexpr int DoubleDigits = 15;
constexpr int DoubleLargestFixed = 14;
} // namespace

LeadingNumber ReadLeadingNumber(std::string_view text)
{
    LeadingNumber result;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::size_t mantissa = i;
    const std::size_t integerStart = i;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    const std::string_view integerDigits = text.substr(integerStart, i - integerStart);
    std::string_view fractionDigits;
    if (i < text.size() && text[i] == '.') {
        std::size_t j = i + 1;
        while (j < text.size() && IsDigit(text[j]))
            ++j;
        fractionDigits = text.substr(i + 1, j - i - 1);
        // A point with no digit on either side is no number.
        if (!integerDigits.empty() || !fractionDigits.empty())
            i = j;
    }
    if (integerDigits.empty() && fractionDigits.empty())
        return result;
    std::string_view exponent;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        const std::size_t exponentDigits = j;
        while (j < text.size() && IsDigit(text[j]))
            ++j;
        // An "e" with no digit after it is not part of the number.
        if (j > exponentDigits) {
            exponent = text.substr(i + 1, j - i - 1);
            i = j;
        }
    }
    const double magnitude = ConvertNumber(text.substr(mantissa, i - mantissa));
    // The digits and exponent read are finite, so infinity means too large a number.
    result.outOfRange = std::isinf(magnitude);
    result.value = negative ? -magnitude : magnitude;
    result.length = i;
    return result;
}

bool RoundToInt32(double value, std::int32_t &result)
{
    if (!std::isfinite(value))
        return false;
    // The default rounding mode rounds halves to the even neighbour.
    const double rounded = std::nearbyint(value);
    if (rounded < static_cast<double>(std::numeric_limits<std::int32_t>::min())
        || rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return false;
    result = static_cast<std::int32_t>(rounded);
    return true;
}

std::string SignSlotText(float number)
{
    return Signed(static_cast<double>(number), SingleDigits, SingleLargestFixed, " ", false);
}

std::string SignSlotText(std::int32_t number)
{
    return (number < 0 ? "" : " ") + std::to_string(number);
}

std::string DirectNumber(float number)
{
    return Signed(static_cast<double>(number), SingleDigits, SingleLargestFixed, " ", true) + " ";
}

std::string DirectNumber(std::int32_t number)
{
    return SignSlotText(number) + " ";
}

std::string PlainNumber(float number)
{
    return Signed(static_cast<double>(number), SingleDigits, SingleLargestFixed, "", true);
}

std::string PlainNumber(double number)
{
    return Signed(number, DoubleDigits, DoubleLargestFixed, "", true);
}
