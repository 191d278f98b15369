#include "responses/TypedNumber.h"

#include "text/NumberText.h"

#include <cmath>
#include <limits>

namespace {
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// True when the digits before any exponent hold one that is not 0: the number typed is not zero,
// whatever value it was read as.
bool HasSignificantDigit(std::string_view number)
{
    for (char c : number) {
        if (c == 'e' || c == 'E')
            return false;
        if (c >= '1' && c <= '9')
            return true;
    }
    return false;
}
} // namespace

bool IsTypedNumber(std::string_view text, float &value)
{
    std::size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1]))
        --end;
    std::size_t start = 0;
    while (start < end && IsBlank(text[start]))
        ++start;
    if (start == end)
        return false;
    const std::string_view number = text.substr(start, end - start);
    const LeadingNumber n = ReadLeadingNumber(number);
    // The reader also skips line feeds before a number; a typed text holds none.
    if (n.length != number.size() || n.outOfRange || number.front() == '\n')
        return false;
    if (!std::isfinite(n.value)
        || std::fabs(n.value) > static_cast<double>(std::numeric_limits<float>::max()))
        return false;
    const auto single = static_cast<float>(n.value);
    // A number too small for single precision would be recorded as 0, and one below its normal
    // range with fewer digits than were typed: neither is the number typed.
    if (single == 0 && HasSignificantDigit(number))
        return false;
    if (single != 0 && std::fabs(single) < std::numeric_limits<float>::min())
        return false;
    value = single;
    return true;
}
