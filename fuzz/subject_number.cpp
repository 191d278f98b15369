// Results.txt as earlier runs, a crash or another program may have left it: whatever it holds,
// reading the last subject number never crashes, and a record this program writes behind it is
// always read back as its own subject number, so the next subject is numbered right.

#include "FuzzCheck.h"

#include "results/RecordLayout.h"
#include "results/SubjectNumbering.h"
#include "text/NumberText.h"

#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const auto subject = input.ConsumeIntegral<std::int32_t>();
    std::string earlier = input.ConsumeRemainingBytesAsString();

    std::int32_t number = 17;
    const bool fits = LastSubjectNumber(earlier, number);
    if (earlier.empty())
        FUZZ_CHECK(fits && number == 17, "an empty file leaves the number as it was");

    // A record of this program behind whatever was there, on a line of its own.
    if (!earlier.empty() && earlier.back() != '\r' && earlier.back() != '\n')
        earlier += "\r\n";
    const std::string contents = earlier
        + JoinRecord({SignSlotText(subject), "Error", "2:05:07 PM", "12/20/2004",
                      DirectNumber(1.5f), "blank"});
    std::int32_t read = 0;
    FUZZ_CHECK(LastSubjectNumber(contents, read), std::to_string(subject));
    FUZZ_CHECK(read == subject, std::to_string(subject) + " read as " + std::to_string(read));
    return 0;
}
