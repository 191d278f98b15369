// The leading-number value of any text: the number the text begins with, read as far as it forms
// one, the same on every reading.

#include "FuzzCheck.h"

#include "text/NumberText.h"

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace {
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The C library's own reading of a text that is a number from end to end, or false.
bool LibraryReads(const std::string &number, double &value)
{
    static const locale_t plain = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char *end = nullptr;
    value = strtod_l(number.c_str(), &end, plain);
    return end == number.c_str() + number.size();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const LeadingNumber n = ReadLeadingNumber(text);
    FUZZ_CHECK(n.length <= text.size(), Shown(text));

    std::size_t start = 0;
    while (start < text.size()
           && (text[start] == ' ' || text[start] == '\t' || text[start] == '\n'))
        ++start;
    const bool mayBegin = start < text.size()
        && (IsDigit(text[start]) || text[start] == '.' || text[start] == '+' || text[start] == '-');
    if (n.length == 0) {
        FUZZ_CHECK(n.value == 0 && !n.outOfRange, Shown(text));
        return 0;
    }
    FUZZ_CHECK(mayBegin && n.length > start, Shown(text));
    FUZZ_CHECK(IsDigit(text[n.length - 1]) || text[n.length - 1] == '.', Shown(text));
    FUZZ_CHECK(n.outOfRange == !std::isfinite(n.value), Shown(text));
    FUZZ_CHECK(!std::isnan(n.value), Shown(text));

    // What was taken is a whole number to the C library too, of the same value.
    const std::string taken = text.substr(start, n.length - start);
    double library = 0;
    FUZZ_CHECK(LibraryReads(taken, library), Shown(taken));
    FUZZ_CHECK(library == n.value || (std::isinf(library) && std::isinf(n.value)), Shown(taken));

    // The number alone reads the same as the number with the rest of the text behind it.
    const LeadingNumber again = ReadLeadingNumber(text.substr(0, n.length));
    FUZZ_CHECK(again.length == n.length && (again.value == n.value || n.outOfRange), Shown(text));

    // Whole numbers: the nearest, halves to the even neighbour.
    std::int32_t whole = 0;
    if (RoundToInt32(n.value, whole)) {
        const double off = static_cast<double>(whole) - n.value;
        FUZZ_CHECK(std::fabs(off) <= 0.5, Shown(text));
        if (std::fabs(off) == 0.5)
            FUZZ_CHECK(whole % 2 == 0, Shown(text));
    } else {
        FUZZ_CHECK(!std::isfinite(n.value) || std::fabs(n.value) > 2147483647.0, Shown(text));
    }
    return 0;
}
