#include "responses/TypedNumber.h"
#include "results/NumberText.h"

// Placeholder until the number test lands.
bool IsTypedNumber(std::string_view text, float &value)
{
    LeadingNumber n = ReadLeadingNumber(text);
    value = static_cast<float>(n.value);
    return n.length == text.size() && !text.empty();
}
