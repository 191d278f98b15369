/*
 * Turns a trial into its code and back; the two functions undo each other while item numbers stay
 * within 1 to 1000 and filler numbers start at 1.
 */
#include "stimuli/TrialCode.h"

namespace {
constexpr std::int32_t FillerBase = 3000;
} // namespace

std::int32_t TrialCodeOf(CodedTrial trial)
{
    switch (trial.kind) {
    case TrialKind::Control:
        return trial.number;
    case TrialKind::Violating:
        return FormDistance + trial.number;
    case TrialKind::Filler:
        return FillerBase + trial.number;
    }
    return trial.number;
}

CodedTrial TrialOfCode(std::int32_t code)
{
    // The higher base is tested first: 3002 is also above 1000 and would otherwise come back as
    // violating form 2002.
    if (code > FillerBase)
        return {TrialKind::Filler, code - FillerBase};
    if (code > FormDistance)
        return {TrialKind::Violating, code - FormDistance};
    return {TrialKind::Control, code};
}
