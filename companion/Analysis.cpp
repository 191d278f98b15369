/*
 * Turns the records of the subjects into calibration fits, log ratios, z-scores and item means.
 * Analyse drives the work: Summarise runs once per subject, appends that subject's trials to one
 * vector shared by all and returns the subject's summary, then SummariseItems regroups the trials
 * by phase and word. Trials carry indices into the ResultsData instead of copies, so both steps
 * need the same unchanged data. The item step also reads each subject's complete flag and
 * therefore comes last. A statistic without enough data stays an empty optional.
 */
#include "Analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <unordered_map>

namespace companion {
namespace {

// An empty series leaves both optionals empty, and a single value has a mean but no sd, because n
// - 1 would be zero. For 1, 2, 3 the mean is 2, the squares add up to 2 and the sd is sqrt(2 / 2)
// = 1.
struct MeanAndSd
{
    std::size_t n = 0;
    std::optional<double> mean;
    std::optional<double> sd; // with n - 1 in the denominator, as R's sd()
};

// Two passes, so that values far from zero lose no precision in the squares.
MeanAndSd Describe(const std::vector<double> &values)
{
    MeanAndSd d;
    d.n = values.size();
    if (values.empty())
        return d;
    double sum = 0;
    for (double v : values)
        sum += v;
    const double mean = sum / static_cast<double>(values.size());
    d.mean = mean;
    if (values.size() < 2)
        return d;
    double squares = 0;
    for (double v : values)
        squares += (v - mean) * (v - mean);
    d.sd = std::sqrt(squares / static_cast<double>(values.size() - 1));
    return d;
}

// Every value other than 2 goes to slot 0, so the result is always a valid index into the
// two-element arrays.
std::size_t PhaseIndex(int phase)
{
    return phase == 2 ? 1 : 0;
}

// Trials of one subject are matched across the phases by item number and kind.
std::int64_t TrialKey(const JudgedWord &w)
{
    // Keys stay distinct as long as the kind's number lies in 0 to 3: item 7 with kind number 2
    // gives 30. A fifth kind would need a larger factor. Widening comes before the multiplication
    // so that it is done in 64 bits.
    return static_cast<std::int64_t>(w.item) * 4 + static_cast<std::int64_t>(w.kind);
}

SubjectSummary Summarise(const SubjectRecords &s, std::vector<TrialResult> &trials,
                         std::size_t subjectIndex)
{
    SubjectSummary summary;
    summary.lineToNumber = FitLogLog(s.lineToNumber);
    summary.numberToLine = FitLogLog(s.numberToLine);
    // Slopes of 0.8 and 1.25 give a product of 1, which means that the two calibration tasks
    // mirror each other.
    if (summary.lineToNumber.slope && summary.numberToLine.slope)
        summary.exponentProduct = *summary.lineToNumber.slope * *summary.numberToLine.slope;

    // The vector already holds the trials of earlier subjects. The later loops start here so that
    // they touch this subject's trials alone.
    const std::size_t first = trials.size();
    std::array<std::vector<double>, 2> logs;
    for (std::size_t i = 0; i < s.words.size(); ++i) {
        const JudgedWord &w = s.words[i];
        TrialResult t;
        t.subject = subjectIndex;
        t.word = i;
        t.ratio = w.response / ReferenceValue;
        // Zero and negative ratios have no logarithm, so the optional stays empty. A response of
        // 50 gives the ratio 0.5 and a log of about -0.301.
        if (t.ratio > 0)
            t.log10Ratio = std::log10(t.ratio);
        if (w.kind != StimulusKind::Practice) {
            const std::size_t p = PhaseIndex(w.phase);
            ++summary.testTrials[p];
            // An empty string stands for "no mode seen yet". Once the mode is "mixed" it stays so,
            // since a differing trial just sets it again.
            if (summary.modes[p].empty())
                summary.modes[p] = w.mode;
            else if (summary.modes[p] != w.mode)
                summary.modes[p] = "mixed";
            if (t.log10Ratio)
                logs[p].push_back(*t.log10Ratio);
            else
                ++summary.nonPositiveTrials[p];
        }
        trials.push_back(t);
    }

    // A z-score needs the mean and sd of the whole phase, hence a second pass once all logs are
    // in.
    std::array<MeanAndSd, 2> phase = {Describe(logs[0]), Describe(logs[1])};
    for (std::size_t i = first; i < trials.size(); ++i) {
        TrialResult &t = trials[i];
        const JudgedWord &w = s.words[t.word];
        const MeanAndSd &d = phase[PhaseIndex(w.phase)];
        // When all logs of a phase are equal the sd is 0, and dividing by it is avoided by leaving
        // z empty.
        if (w.kind != StimulusKind::Practice && t.log10Ratio && d.sd && *d.sd > 0)
            t.z = (*t.log10Ratio - *d.mean) / *d.sd;
    }

    // Each trial of the second phase is paired with the first unpaired trial of the same item
    // and kind of the first phase.
    std::unordered_map<std::int64_t, std::vector<std::size_t>> firstPhase;
    for (std::size_t i = first; i < trials.size(); ++i) {
        const JudgedWord &w = s.words[trials[i].word];
        if (w.kind != StimulusKind::Practice && w.phase == 1)
            firstPhase[TrialKey(w)].push_back(i);
    }
    std::unordered_map<std::int64_t, std::size_t> used;
    std::vector<double> x;
    std::vector<double> y;
    for (std::size_t i = first; i < trials.size(); ++i) {
        const JudgedWord &w = s.words[trials[i].word];
        if (w.kind == StimulusKind::Practice || w.phase != 2)
            continue;
        const auto match = firstPhase.find(TrialKey(w));
        if (match == firstPhase.end())
            continue;
        // Counts how many first-phase trials of this key are taken; a new key starts at 0. With an
        // item judged twice in each phase, first goes with first and second with second, and a
        // third repeat would find no partner.
        std::size_t &next = used[TrialKey(w)];
        if (next >= match->second.size())
            continue;
        // The partner is used up even when one of the two logs is missing, so that later repeats
        // still meet their own counterparts.
        const TrialResult &partner = trials[match->second[next++]];
        if (partner.log10Ratio && trials[i].log10Ratio) {
            x.push_back(*partner.log10Ratio);
            y.push_back(*trials[i].log10Ratio);
        }
    }
    summary.pairs = x.size();
    summary.crossModalR = Correlation(x, y);

    std::array<std::vector<std::int64_t>, 2> presented;
    for (const JudgedWord &w : s.words)
        if (w.kind != StimulusKind::Practice)
            presented[PhaseIndex(w.phase)].push_back(TrialKey(w));
    // Sorting makes the comparison ignore order but not repeats: each key must occur equally often
    // in both phases.
    for (auto &keys : presented)
        std::sort(keys.begin(), keys.end());
    summary.complete = !presented[0].empty() && presented[0] == presented[1];
    return summary;
}

// Rows of the item table in the order a reader looks for them: phase by phase, the test items by
// number with the control form first, then the fillers.
using ItemKey = std::tuple<int, bool, std::int32_t, int, std::string>;

struct ItemAccumulator
{
    std::string mode;
    std::vector<double> z;
    std::vector<double> logs;
};

std::vector<ItemSummary> SummariseItems(const ResultsData &data,
                                        const std::vector<TrialResult> &trials,
                                        const std::vector<SubjectSummary> &subjects,
                                        bool includeBrokenOff)
{
    // The map's order becomes the row order: tuples compare field by field and false sorts before
    // true. As the word is part of the key, different words under one item number get rows of
    // their own.
    std::map<ItemKey, ItemAccumulator> groups;
    for (const TrialResult &t : trials) {
        const JudgedWord &w = data.subjects[t.subject].words[t.word];
        if (w.kind == StimulusKind::Practice)
            continue;
        if (!includeBrokenOff && !subjects[t.subject].complete)
            continue;
        ItemAccumulator &a = groups[ItemKey {w.phase, w.kind == StimulusKind::Filler, w.item,
                                             static_cast<int>(w.kind), w.word}];
        if (a.mode.empty())
            a.mode = w.mode;
        else if (a.mode != w.mode)
            a.mode = "mixed";
        if (t.z)
            a.z.push_back(*t.z);
        if (t.log10Ratio)
            a.logs.push_back(*t.log10Ratio);
    }

    std::vector<ItemSummary> items;
    items.reserve(groups.size());
    for (const auto &[key, a] : groups) {
        ItemSummary item;
        item.phase = std::get<0>(key);
        item.item = std::get<2>(key);
        item.kind = static_cast<StimulusKind>(std::get<3>(key));
        item.word = std::get<4>(key);
        item.mode = a.mode;
        const MeanAndSd z = Describe(a.z);
        // Counts z-scores, while the mean log ratio below can rest on more trials, namely those
        // whose phase had no usable sd.
        item.n = z.n;
        item.meanZ = z.mean;
        item.sdZ = z.sd;
        item.meanLog10Ratio = Describe(a.logs).mean;
        items.push_back(std::move(item));
    }

    // The difference needs one control and one violating form of the item in the phase; when
    // stations used different words under one item number it is left empty.
    std::map<std::pair<int, std::int32_t>, std::array<std::vector<std::size_t>, 2>> forms;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == StimulusKind::Control)
            forms[{items[i].phase, items[i].item}][0].push_back(i);
        else if (items[i].kind == StimulusKind::Violating)
            forms[{items[i].phase, items[i].item}][1].push_back(i);
    }
    for (const auto &[key, pair] : forms) {
        if (pair[0].size() != 1 || pair[1].size() != 1)
            continue;
        ItemSummary &control = items[pair[0][0]];
        ItemSummary &violating = items[pair[1][0]];
        if (!control.meanZ || !violating.meanZ)
            continue;
        // Both rows get the same value: means of 0.4 and -0.6 give 1.0.
        control.controlMinusViolating = *control.meanZ - *violating.meanZ;
        violating.controlMinusViolating = control.controlMinusViolating;
    }
    return items;
}

// The means of two paired series and their sums of squared and crossed deviations from them,
// which both the least-squares fit and the correlation are made of.
struct PairedDeviations
{
    double mx, my, sxx, sxy, syy;
};

// Both series must be non-empty and equally long, as the means are dereferenced unchecked and y is
// read by x's index. Both callers make sure of at least two pairs first.
PairedDeviations Deviations(const std::vector<double> &x, const std::vector<double> &y)
{
    PairedDeviations d {*Describe(x).mean, *Describe(y).mean, 0, 0, 0};
    for (std::size_t i = 0; i < x.size(); ++i) {
        d.sxx += (x[i] - d.mx) * (x[i] - d.mx);
        d.sxy += (x[i] - d.mx) * (y[i] - d.my);
        d.syy += (y[i] - d.my) * (y[i] - d.my);
    }
    return d;
}

} // namespace

LogLogFit FitLogLog(const std::vector<CalibrationAnswer> &answers)
{
    LogLogFit fit;
    std::vector<double> x;
    std::vector<double> y;
    for (const CalibrationAnswer &a : answers) {
        if (a.shown > 0 && a.response > 0) {
            x.push_back(std::log10(a.shown));
            y.push_back(std::log10(a.response));
        } else {
            ++fit.nonPositive;
        }
    }
    fit.points = x.size();
    if (x.size() < 2)
        return fit;
    const auto [mx, my, sxx, sxy, syy] = Deviations(x, y);
    // With one single value shown there is no spread to fit a line to, and the slope would divide
    // by zero.
    if (sxx <= 0)
        return fit;
    // Shown 10 and 100 with responses 10 and 1000 give logs 1, 2 and 1, 3, so sxx is 0.5, sxy is
    // 1, the slope is 2 and the intercept is 2 - 2 * 1.5 = -1.
    fit.slope = sxy / sxx;
    fit.intercept = my - *fit.slope * mx;
    if (syy > 0)
        fit.rSquared = sxy * sxy / (sxx * syy);
    return fit;
}

std::optional<double> Correlation(const std::vector<double> &x, const std::vector<double> &y)
{
    if (x.size() != y.size() || x.size() < 2)
        return std::nullopt;
    const auto [mx, my, sxx, sxy, syy] = Deviations(x, y);
    if (sxx <= 0 || syy <= 0)
        return std::nullopt;
    return sxy / std::sqrt(sxx * syy);
}

Analysis Analyse(const ResultsData &data, bool includeBrokenOff)
{
    Analysis analysis;
    analysis.subjects.reserve(data.subjects.size());
    std::size_t words = 0;
    for (const SubjectRecords &s : data.subjects)
        words += s.words.size();
    analysis.trials.reserve(words);
    for (std::size_t i = 0; i < data.subjects.size(); ++i)
        analysis.subjects.push_back(Summarise(data.subjects[i], analysis.trials, i));
    for (const SubjectSummary &s : analysis.subjects)
        analysis.completeSubjects += s.complete ? 1 : 0;
    analysis.includesBrokenOff = includeBrokenOff;
    analysis.items = SummariseItems(data, analysis.trials, analysis.subjects, includeBrokenOff);
    return analysis;
}

const char *KindName(StimulusKind kind)
{
    switch (kind) {
    case StimulusKind::Practice:
        return "practice";
    case StimulusKind::Control:
        return "control";
    case StimulusKind::Violating:
        return "violating";
    case StimulusKind::Filler:
        return "filler";
    }
    // Reached only by a value outside the enumerators, so the caller gets an empty string and
    // never a null pointer.
    return "";
}

} // namespace companion
