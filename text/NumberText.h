#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The number that a text begins with, read the same way for typed responses, word-list values and
// the subject number of Results.txt: blanks, TABs and line feeds are skipped, then an optional
// sign, digits, an optional "." and digits, and an optional exponent, as far as they form a
// number. The decimal point is always ".". A text that does not begin with a number gives 0.
struct LeadingNumber
{
    double value = 0;
    // Characters of the text taken up by the number, the skipped blanks before it included;
    // 0 when the text does not begin with a number.
    std::size_t length = 0;
    // True when the number is too large for double precision.
    bool outOfRange = false;
};

LeadingNumber ReadLeadingNumber(std::string_view text);

// Rounds to the nearest whole number, halves to the even neighbour. Returns false when the value
// does not fit a 32-bit signed integer.
bool RoundToInt32(double value, std::int32_t &result);

// Sign-slot number text: one blank before a number that is not negative, "." as decimal point,
// no zero before the point below 1, nothing after: " 12", " .5", "-3", " 1E+20".
std::string SignSlotText(float number);
std::string SignSlotText(std::int32_t number);

// Direct number: one blank before a number that is not negative, the plain number form (a zero
// before the point below 1), one blank after: " 3.25 ", " 0.5 ", " 200 ".
std::string DirectNumber(float number);
std::string DirectNumber(std::int32_t number);

// The plain number form without blanks: at most 7 significant digits for single precision,
// 15 for double: "0.5", "-2", "2.5".
std::string PlainNumber(float number);
std::string PlainNumber(double number);
