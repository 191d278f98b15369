// What a subject may type into the number box: accepted only as a number that the records then
// hold as typed.

#include "FuzzCheck.h"

#include "responses/TypedNumber.h"
#include "text/NumberText.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    float value = 12345.0f;
    const bool accepted = IsTypedNumber(text, value);

    std::size_t start = 0;
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    while (start < end && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    const std::string number = text.substr(start, end - start);
    const LeadingNumber read = ReadLeadingNumber(number);

    if (!accepted) {
        FUZZ_CHECK(value == 12345.0f, "a rejected text leaves the value alone: " + Shown(text));
        // Plain decimals of an everyday size are always taken.
        const bool plain = !number.empty()
            && number.find_first_not_of("0123456789.-") == std::string::npos
            && number.find('-', 1) == std::string::npos
            && std::count(number.begin(), number.end(), '.') <= 1
            && number.find_first_of("0123456789") != std::string::npos && number.size() <= 30;
        FUZZ_CHECK(!plain, "refused: " + Shown(text));
        return 0;
    }
    // Only a text that is one number from end to end, blanks around it aside, is taken.
    FUZZ_CHECK(!number.empty() && read.length == number.size() && !read.outOfRange, Shown(text));
    // The value recorded is the value read from what was typed.
    FUZZ_CHECK(std::isfinite(value), Shown(text));
    FUZZ_CHECK(value == static_cast<float>(read.value), Shown(text));

    // And its renderings in the records read back as that value.
    for (const std::string &rendering : {DirectNumber(value), SignSlotText(value)}) {
        const LeadingNumber back = ReadLeadingNumber(rendering);
        FUZZ_CHECK(WithinDigits(back.value, static_cast<double>(value), 7),
                   Shown(text) + " written as " + Shown(rendering));
    }
    return 0;
}
