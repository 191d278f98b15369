#include "results/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

// Numbers are read and written with "." as the decimal point whatever the user's regional
// settings: the standard library's character conversions used here never consult the locale.

namespace {
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The decimal order of a number that the conversion found beyond double precision's range: the
// power of ten of its first significant digit. A positive order means it is too large; any
// other means it is too small and counts as zero.
long long DecimalOrder(std::string_view integerDigits, std::string_view fractionDigits,
                       std::string_view exponent)
{
    long long order = 0;
    const auto firstInteger = integerDigits.find_first_not_of('0');
    if (firstInteger != std::string_view::npos) {
        order = static_cast<long long>(integerDigits.size() - firstInteger) - 1;
    } else {
        const auto firstFraction = fractionDigits.find_first_not_of('0');
        order = -static_cast<long long>(firstFraction) - 1;
    }
    bool negative = false;
    std::size_t i = 0;
    if (i < exponent.size() && (exponent[i] == '+' || exponent[i] == '-'))
        negative = exponent[i++] == '-';
    long long e = 0;
    // Saturates far beyond any double's range, so that no number of exponent digits overflows.
    for (; i < exponent.size(); ++i)
        e = std::min(e * 10 + (exponent[i] - '0'), 1'000'000'000LL);
    return order + (negative ? -e : e);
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
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, magnitude,
                                   std::chars_format::scientific, significant - 1)
                         .ptr;
    Decimal d;
    const char *p = text;
    for (; p != end && *p != 'e'; ++p)
        if (IsDigit(*p))
            d.digits += *p;
    if (p != end)
        std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, d.exponent);
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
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
    double magnitude = 0;
    const auto [end, error] = std::from_chars(text.data() + mantissa, text.data() + i, magnitude,
                                              std::chars_format::general);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        if (DecimalOrder(integerDigits, fractionDigits, exponent) > 0) {
            magnitude = std::numeric_limits<double>::infinity();
            result.outOfRange = true;
        } else {
            magnitude = 0;
        }
    }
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
