#include "responses/TypedNumber.h"

#include "results/NumberText.h"

#include <cmath>
#include <limits>

bool IsTypedNumber(std::string_view text, float &value)
{
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    std::size_t start = 0;
    while (start < end && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    if (start == end)
        return false;
    const std::string_view number = text.substr(start, end - start);
    const LeadingNumber n = ReadLeadingNumber(number);
    if (n.length != number.size() || n.outOfRange)
        return false;
    if (std::fabs(n.value) > static_cast<double>(std::numeric_limits<float>::max()))
        return false;
    value = static_cast<float>(n.value);
    return std::isfinite(value);
}
