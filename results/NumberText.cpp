#include "results/NumberText.h"

#include <cstdlib>
#include <string>

// Placeholder until the number renderings land.
LeadingNumber ReadLeadingNumber(std::string_view text)
{
    std::string s(text);
    char *end = nullptr;
    LeadingNumber n;
    n.value = std::strtod(s.c_str(), &end);
    n.length = static_cast<std::size_t>(end - s.c_str());
    return n;
}
bool RoundToInt32(double value, std::int32_t &result)
{
    result = static_cast<std::int32_t>(value);
    return true;
}
std::string SignSlotText(float number) { return (number < 0 ? "" : " ") + PlainNumber(number); }
std::string SignSlotText(std::int32_t number) { return (number < 0 ? "" : " ") + std::to_string(number); }
std::string DirectNumber(float number) { return (number < 0 ? "" : " ") + PlainNumber(number) + " "; }
std::string DirectNumber(std::int32_t number) { return SignSlotText(number) + " "; }
std::string PlainNumber(float number)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(number));
    return buf;
}
std::string PlainNumber(double number)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", number);
    return buf;
}
