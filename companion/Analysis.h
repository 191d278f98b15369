#pragma once

#include "ResultsReader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace companion {

// The reference value every judgement is made against: "poik" is 100, the reference line is 100
// line units long.
constexpr double ReferenceValue = 100;

// A least-squares line through log10(response) on log10(value shown).
struct LogLogFit
{
    std::size_t points = 0; // calibration items that went into the fit
    std::size_t nonPositive = 0; // items left out because a value was not positive
    std::optional<double> slope; // the exponent; needs two different values shown
    std::optional<double> intercept;
    std::optional<double> rSquared; // needs responses that are not all the same
};
LogLogFit FitLogLog(const std::vector<CalibrationAnswer> &answers);

// Pearson's correlation; empty when there are fewer than two pairs or one side does not vary.
std::optional<double> Correlation(const std::vector<double> &x, const std::vector<double> &y);

struct SubjectSummary
{
    LogLogFit lineToNumber; // exponent of typed number on line length
    LogLogFit numberToLine; // exponent of drawn line on number
    std::optional<double> exponentProduct;
    std::array<std::size_t, 2> testTrials {}; // per judgement phase
    std::array<std::size_t, 2> nonPositiveTrials {}; // per judgement phase, left out of the logs
    std::array<std::string, 2> modes; // the response mode of each phase
    // Cross-modal agreement: the same trials (item number and kind) judged in both phases.
    std::size_t pairs = 0;
    std::optional<double> crossModalR;
    // Both judgement phases' test trials are all there: the second phase holds the trials of the
    // first (it presents them again, in the same order). A run that was ended before its end, by
    // Exit, a signal or a failure, is broken off.
    bool complete = false;
};

// One judged word with its derived values; practice words have no z-score.
struct TrialResult
{
    std::size_t subject = 0; // index into ResultsData::subjects
    std::size_t word = 0; // index into that subject's words
    double ratio = 0; // response / ReferenceValue
    std::optional<double> log10Ratio;
    std::optional<double> z; // of log10Ratio, within the subject and phase
};

// The test trials of one word in one form and one phase, over all subjects.
struct ItemSummary
{
    int phase = 0;
    std::string mode; // the phase's mode, or "mixed"
    StimulusKind kind = StimulusKind::Control;
    std::int32_t item = 0;
    std::string word;
    std::size_t n = 0; // trials with a z-score
    std::optional<double> meanZ;
    std::optional<double> sdZ;
    std::optional<double> meanLog10Ratio;
    // On the control and the violating row of a test item: mean z of the control form minus
    // that of the violating form, in the same phase.
    std::optional<double> controlMinusViolating;
};

struct Analysis
{
    std::vector<SubjectSummary> subjects; // parallel to ResultsData::subjects
    std::vector<TrialResult> trials; // subject by subject, in file order
    // By phase; test items by number, control first; then fillers. Over the complete subjects
    // only, unless the broken-off ones were asked for too.
    std::vector<ItemSummary> items;
    std::size_t completeSubjects = 0;
    bool includesBrokenOff = false;
};

// With includeBrokenOff, the item means take in the subjects whose runs were broken off too.
Analysis Analyse(const ResultsData &data, bool includeBrokenOff = false);

const char *KindName(StimulusKind kind);

} // namespace companion
