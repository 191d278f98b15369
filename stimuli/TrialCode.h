#pragma once

#include <cstdint>

// A trial code names one test trial: n is the control form of test item n, 1000 + n its
// violating form, 3000 + m filler m. A code above 3000 is a filler, one above 1000 (and not above
// 3000) a violating form, any other a control form.
enum class TrialKind { Control, Violating, Filler };

struct CodedTrial
{
    TrialKind kind = TrialKind::Control;
    // The test item's number, or the filler's.
    std::int32_t number = 0;
};

std::int32_t TrialCodeOf(CodedTrial trial);
CodedTrial TrialOfCode(std::int32_t code);

// The difference between the codes of the two forms of one test item.
inline constexpr std::int32_t FormDistance = 1000;
