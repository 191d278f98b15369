// The renderings of numbers in the records, for every bit pattern of the values they take, and
// the joining of fields into a record.

#include "FuzzCheck.h"

#include "results/RecordLayout.h"
#include "text/NumberText.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <limits>
#include <string>
#include <vector>

namespace {
// Digits of the mantissa of a rendering, leading zeros aside: "1.401298E-45" has 7.
int SignificantDigits(const std::string &text)
{
    int digits = 0;
    bool leading = true;
    for (char c : text) {
        if (c == 'E')
            break;
        if (c < '0' || c > '9')
            continue;
        if (leading && c == '0')
            continue;
        leading = false;
        ++digits;
    }
    return digits;
}

// A rendering read back: the whole of it is one number, and it is the value to the digits kept.
void CheckReadsBack(const std::string &number, double value, int digits, const std::string &what)
{
    const LeadingNumber back = ReadLeadingNumber(number);
    FUZZ_CHECK(back.length == number.size(), what + " " + Shown(number));
    FUZZ_CHECK(WithinDigits(back.value, value, digits), what + " " + Shown(number));
    FUZZ_CHECK(SignificantDigits(number) <= digits, what + " " + Shown(number));
}

void CheckSingle(float f)
{
    const double v = static_cast<double>(f);
    const std::string what = "float bits " + std::to_string(std::bit_cast<std::uint32_t>(f));
    const bool negative = f < 0;

    const std::string signSlot = SignSlotText(f);
    FUZZ_CHECK(signSlot.size() >= 2, what);
    FUZZ_CHECK(signSlot[0] == (negative ? '-' : ' '), what + " " + Shown(signSlot));
    FUZZ_CHECK(signSlot.back() != ' ', what + " " + Shown(signSlot));
    FUZZ_CHECK(signSlot.find_first_of(", \t", 1) == std::string::npos,
               what + " " + Shown(signSlot));
    if (std::isfinite(f) && f != 0 && std::fabs(f) < 1)
        FUZZ_CHECK(signSlot[1] == '.' || signSlot.find('E') != std::string::npos,
                   "no zero before the point: " + Shown(signSlot));

    const std::string plain = PlainNumber(f);
    FUZZ_CHECK(!plain.empty() && plain.find_first_of(" \t,") == std::string::npos,
               what + " " + Shown(plain));
    if (std::isfinite(f) && f != 0 && std::fabs(f) < 1 && plain.find('E') == std::string::npos)
        FUZZ_CHECK(plain.rfind(negative ? "-0." : "0.", 0) == 0,
                   "a zero before the point: " + Shown(plain));

    const std::string direct = DirectNumber(f);
    FUZZ_CHECK(direct == (negative ? "" : " ") + plain + " ", what + " " + Shown(direct));

    if (std::isfinite(f)) {
        CheckReadsBack(signSlot, v, 7, what);
        CheckReadsBack(plain, v, 7, what);
        // The direct number in a record: the number, then its one blank.
        const LeadingNumber back = ReadLeadingNumber(direct);
        FUZZ_CHECK(back.length + 1 == direct.size(), what + " " + Shown(direct));
    }
}

void CheckDouble(double d)
{
    const std::string what = "double bits " + std::to_string(std::bit_cast<std::uint64_t>(d));
    const std::string plain = PlainNumber(d);
    FUZZ_CHECK(!plain.empty() && plain.find_first_of(" \t,") == std::string::npos,
               what + " " + Shown(plain));
    FUZZ_CHECK((plain[0] == '-') == (d < 0), what + " " + Shown(plain));
    if (std::isfinite(d)) {
        // Near the top of the range, 15 digits round to a text beyond the largest double (the
        // largest is written 1.79769313486232E+308, as the system writes it): compare in extended
        // precision there.
        const LeadingNumber back = ReadLeadingNumber(plain);
        FUZZ_CHECK(back.length == plain.size(), what + " " + Shown(plain));
        FUZZ_CHECK(SignificantDigits(plain) <= 15, what + " " + Shown(plain));
        const long double extended = std::strtold(plain.c_str(), nullptr);
        const long double bound = 0.5e-14L * std::fabs(static_cast<long double>(d)) * (1 + 1e-9L);
        FUZZ_CHECK(std::fabs(extended - static_cast<long double>(d)) <= bound,
                   what + " " + Shown(plain));
    }
}

void CheckWhole(std::int32_t i)
{
    const std::string what = "whole number " + std::to_string(i);
    const std::string signSlot = SignSlotText(i);
    FUZZ_CHECK(signSlot[0] == (i < 0 ? '-' : ' ') && signSlot.back() != ' ', what);
    const LeadingNumber a = ReadLeadingNumber(signSlot);
    FUZZ_CHECK(a.length == signSlot.size() && a.value == static_cast<double>(i), what);
    const std::string direct = DirectNumber(i);
    const LeadingNumber b = ReadLeadingNumber(direct);
    FUZZ_CHECK(b.length + 1 == direct.size() && direct.back() == ' '
                   && b.value == static_cast<double>(i),
               what);
}

void CheckRecord(const std::vector<std::string> &fields)
{
    const std::string record = JoinRecord(fields);
    FUZZ_CHECK(record.size() >= 2 && record.compare(record.size() - 2, 2, "\r\n") == 0,
               Shown(record));
    // Fields without TABs or line ends come back as they went in, and the record is one line.
    std::vector<std::string> back;
    const std::string line = record.substr(0, record.size() - 2);
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        back.push_back(
            line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    if (fields.empty()) {
        FUZZ_CHECK(record == "\r\n", Shown(record));
        return;
    }
    FUZZ_CHECK(back == fields, Shown(record));
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos, Shown(record));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    CheckSingle(std::bit_cast<float>(input.ConsumeIntegral<std::uint32_t>()));
    CheckDouble(std::bit_cast<double>(input.ConsumeIntegral<std::uint64_t>()));
    CheckWhole(input.ConsumeIntegral<std::int32_t>());
    // The single-precision value of a double, as the filler values are held (values beyond single
    // precision are told as too large before they are held).
    const double held = std::bit_cast<double>(input.ConsumeIntegral<std::uint64_t>());
    if (std::fabs(held) <= static_cast<double>(std::numeric_limits<float>::max()))
        CheckSingle(static_cast<float>(held));

    std::vector<std::string> fields;
    while (input.remaining_bytes() > 0 && fields.size() < 16) {
        std::string field = input.ConsumeRandomLengthString(64);
        for (char &c : field)
            if (c == '\t' || c == '\r' || c == '\n')
                c = ' ';
        fields.push_back(field);
    }
    CheckRecord(fields);
    return 0;
}
