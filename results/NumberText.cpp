#include "results/NumberText.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace {
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Numbers are read and written with "." as the decimal point whatever the user's locale.
locale_t PlainLocale()
{
    static const locale_t plain = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return plain;
}

// The digits of a number rounded to the given significant digits, as mantissa digits and a
// decimal exponent: 1234.5 with 7 digits gives "12345" and 3.
struct Decimal
{
    std::string digits;
    int exponent = 0;
};

Decimal ToDecimal(double magnitude, int significant)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", significant - 1, magnitude);
    Decimal d;
    const char *p = text;
    for (; *p && *p != 'e'; ++p)
        if (IsDigit(*p))
            d.digits += *p;
    d.exponent = std::atoi(p + 1);
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// The plain form of a number that is not negative; with leadingZero false, ".5" stands for 0.5.
std::string Render(double magnitude, int significant, int largestFixedExponent, bool leadingZero)
{
    if (magnitude == 0)
        return "0";
    if (std::isinf(magnitude))
        return "1.#INF";
    if (std::isnan(magnitude))
        return "NaN";
    const Decimal d = ToDecimal(magnitude, significant);
    const int e = d.exponent;
    if (e > -5 && e <= largestFixedExponent) {
        std::string text;
        if (e < 0) {
            text = leadingZero ? "0." : ".";
            text.append(static_cast<std::size_t>(-e - 1), '0');
            text += d.digits;
        } else if (static_cast<int>(d.digits.size()) <= e + 1) {
            text = d.digits;
            text.append(static_cast<std::size_t>(e + 1) - d.digits.size(), '0');
        } else {
            text = d.digits.substr(0, static_cast<std::size_t>(e + 1)) + "."
                + d.digits.substr(static_cast<std::size_t>(e + 1));
        }
        return text;
    }
    std::string text = d.digits.substr(0, 1);
    if (d.digits.size() > 1)
        text += "." + d.digits.substr(1);
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "E%c%02d", e < 0 ? '-' : '+', e < 0 ? -e : e);
    return text + exponent;
}

std::string SignSlot(double value, int significant, int largestFixed)
{
    if (value == 0)
        return " 0";
    return (value < 0 ? "-" : " ") + Render(std::fabs(value), significant, largestFixed, false);
}

std::string Plain(double value, int significant, int largestFixed)
{
    if (value == 0)
        return "0";
    return (value < 0 ? "-" : "") + Render(std::fabs(value), significant, largestFixed, true);
}
} // namespace

LeadingNumber ReadLeadingNumber(std::string_view text)
{
    LeadingNumber result;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n'))
        ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        std::size_t j = i + 1;
        std::size_t fraction = 0;
        while (j < text.size() && IsDigit(text[j])) {
            ++j;
            ++fraction;
        }
        if (digits + fraction > 0) {
            digits += fraction;
            i = j;
        }
    }
    if (digits == 0)
        return result;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        const std::size_t exponentDigits = j;
        while (j < text.size() && IsDigit(text[j]))
            ++j;
        if (j > exponentDigits)
            i = j;
    }
    const std::string number(text.substr(start, i - start));
    result.value = strtod_l(number.c_str(), nullptr, PlainLocale());
    result.outOfRange = std::isinf(result.value);
    result.length = i;
    return result;
}

bool RoundToInt32(double value, std::int32_t &result)
{
    if (!std::isfinite(value))
        return false;
    const double rounded = std::nearbyint(value); // the default rounding: halves to even
    if (rounded < static_cast<double>(std::numeric_limits<std::int32_t>::min())
        || rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return false;
    result = static_cast<std::int32_t>(rounded);
    return true;
}

std::string SignSlotText(float number)
{
    return SignSlot(static_cast<double>(number), 7, 6);
}

std::string SignSlotText(std::int32_t number)
{
    return (number < 0 ? "" : " ") + std::to_string(number);
}

std::string DirectNumber(float number)
{
    return (number < 0 ? "" : " ") + PlainNumber(number) + " ";
}

std::string DirectNumber(std::int32_t number)
{
    return (number < 0 ? "" : " ") + std::to_string(number) + " ";
}

std::string PlainNumber(float number)
{
    return Plain(static_cast<double>(number), 7, 6);
}

std::string PlainNumber(double number)
{
    return Plain(number, 15, 14);
}
