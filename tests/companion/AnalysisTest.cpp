// The numbers of the report on a small data set whose values were worked out by hand (logs to
// base 10, least squares, sample standard deviations with n - 1).

#include "Analysis.h"

#include "ResultsFixture.h"
#include "ResultsReader.h"

#include <cmath>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using namespace companion;

constexpr double FourDecimals = 0.00005;

// Subject 12 does the whole run; one typed number of calibration is 0, one number judgement too.
// Subject 13 left after the first judgement phase, without calibration records.
std::string HandWorkedFile()
{
    using namespace fixture;
    // The first list feeds the lineToNumber fit and the second numberToLine. The 0 in seventh
    // place of the first list is what leaves that fit with 7 points.
    std::string file = Calibration(12, {"180", "500", "420", "150", "300", "40", "0", "280"},
                                   {"193.5", "640", "380", "120", "355.5", "25", "12", "300"});
    file += Practice(12, 1, "fim", "60");
    // The five responses go to control 1, violating 1, control 2, violating 2 and the filler, in
    // that order. The last 0 here is the judgement that has no logarithm.
    const char *const first[] = {"200", "50", "400", "100", "0"};
    const char *const second[] = {"150", "100", "300", "60", "80"};
    const char *const third[] = {"100", "100", "100", "1000", "100"};
    // Both phases and both subjects use the same items and words, so that trials can be paired
    // across phases and averaged across subjects.
    const auto phase = [](int subject, int p, const char *const responses[]) {
        return Trial(subject, p, 1, "control stimulus", "blick", responses[0])
            + Trial(subject, p, 1, "violating stimulus", "bnick", responses[1])
            + Trial(subject, p, 2, "control stimulus", "plit", responses[2])
            + Trial(subject, p, 2, "violating stimulus", "pnit", responses[3])
            + Trial(subject, p, 1, "filler", "vosh", responses[4]);
    };
    file += phase(12, 1, first);
    file += Practice(12, 2, "lem", "80");
    file += phase(12, 2, second);
    // Four equal responses and one ten times as large give the logs 0, 0, 0, 1, 0, which are easy
    // to check by hand.
    file += phase(13, 1, third);
    return file;
}

// Each test gets the hand-worked file freshly read and analysed. The helpers find rows by their
// meaning, so most tests need not know where a row stands.
class HandWorked : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ReadResults(HandWorkedFile(), "Results.txt", data);
        // The item means below were worked out over both subjects, the broken-off one too.
        analysis = Analyse(data, true);
        // A fatal failure in SetUp keeps the test body from running, so the tests can index both
        // subjects.
        ASSERT_EQ(data.subjects.size(), 2u);
    }

    // The z-scores of one subject's test trials of one phase, in file order.
    std::vector<std::optional<double>> Z(std::size_t subject, int phase) const
    {
        std::vector<std::optional<double>> z;
        for (const TrialResult &t : analysis.trials) {
            // A trial holds positions in data, not the subject's number or the word itself, so
            // data and analysis must come from the same reading. Subject 12 is position 0 and
            // subject 13 position 1.
            const JudgedWord &w = data.subjects[t.subject].words[t.word];
            if (t.subject == subject && w.phase == phase && w.kind != StimulusKind::Practice)
                z.push_back(t.z);
        }
        // A trial without a z-score stays in as an empty optional, which keeps the positions in
        // line with the responses.
        return z;
    }

    const ItemSummary &Item(int phase, StimulusKind kind, int item) const
    {
        // The reference points into the fixture's analysis and is good for as long as that is
        // unchanged.
        for (const ItemSummary &i : analysis.items)
            if (i.phase == phase && i.kind == kind && i.item == item)
                return i;
        // A missing row fails the test through the exception, as there is no row to refer to.
        throw std::runtime_error("no such item row");
    }

    ResultsData data;
    Analysis analysis;
};

TEST_F(HandWorked, CalibrationExponentsAndTheirFit)
{
    const SubjectSummary &s = analysis.subjects[0];
    // Eight answers less the one of 0: what has no logarithm is counted apart and kept out of the
    // fit.
    EXPECT_EQ(s.lineToNumber.points, 7u);
    EXPECT_EQ(s.lineToNumber.nonPositive, 1u);
    EXPECT_NEAR(*s.lineToNumber.slope, 0.8564, FourDecimals);
    EXPECT_NEAR(*s.lineToNumber.intercept, 0.3281, FourDecimals);
    EXPECT_NEAR(*s.lineToNumber.rSquared, 0.9912, FourDecimals);
    EXPECT_EQ(s.numberToLine.points, 8u);
    EXPECT_EQ(s.numberToLine.nonPositive, 0u);
    EXPECT_NEAR(*s.numberToLine.slope, 0.9893, FourDecimals);
    EXPECT_NEAR(*s.numberToLine.rSquared, 0.9931, FourDecimals);
    // The product of the two slopes: 0.8564 x 0.9893 is about 0.8472.
    EXPECT_NEAR(*s.exponentProduct, 0.8472, FourDecimals);
}

TEST_F(HandWorked, ZScoresWithinSubjectAndPhase)
{
    const std::vector<std::optional<double>> first = Z(0, 1);
    ASSERT_EQ(first.size(), 5u);
    // The ratios 2, 0.5, 4 and 1 have logs 0.3010, -0.3010, 0.6021 and 0, with mean 0.1505 and
    // standard deviation 0.3886. The first score is (0.3010 - 0.1505) / 0.3886 = 0.3873. The 0
    // takes no part in mean or deviation.
    const double expectedFirst[] = {0.3873, -1.1619, 1.1619, -0.3873};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(*first[i], expectedFirst[i], FourDecimals) << "trial " << i;
    EXPECT_FALSE(first[4]) << "a response of 0 has no log";

    const std::vector<std::optional<double>> second = Z(0, 2);
    // The second phase has its own mean, about 0.0669, and deviation, about 0.2715. Scoring both
    // phases together would give other numbers.
    const double expectedSecond[] = {0.4022, -0.2464, 1.5109, -1.0634, -0.6033};
    ASSERT_EQ(second.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(*second[i], expectedSecond[i], FourDecimals) << "trial " << i;

    const std::vector<std::optional<double>> other = Z(1, 1);
    ASSERT_EQ(other.size(), 5u);
    // Mean 0.2 and deviation 0.4472, the root of 0.8 / 4, give -0.2 / 0.4472 for the trials of 100
    // and 0.8 / 0.4472 for the one of 1000.
    EXPECT_NEAR(*other[0], -0.4472, FourDecimals);
    EXPECT_NEAR(*other[3], 1.7889, FourDecimals);
}

TEST_F(HandWorked, RatiosAndLogsOfEveryJudgedWord)
{
    // The practice word comes first in the subject's words.
    const TrialResult &practice = analysis.trials[0];
    // The response of 60 is taken against 100.
    EXPECT_DOUBLE_EQ(practice.ratio, 0.6);
    EXPECT_NEAR(*practice.log10Ratio, -0.2218, FourDecimals);
    EXPECT_FALSE(practice.z) << "practice words are not scored against the test trials";
    // Position 2 is the response of 50: the practice word and the control form of item 1 come
    // before it.
    const TrialResult &violating = analysis.trials[2];
    EXPECT_DOUBLE_EQ(violating.ratio, 0.5);
    EXPECT_NEAR(*violating.log10Ratio, -0.3010, FourDecimals);
}

TEST_F(HandWorked, NonPositiveJudgementsAreCountedPerPhase)
{
    const SubjectSummary &s = analysis.subjects[0];
    // testTrials counts the response of 0 as well and leaves the practice word out, so
    // nonPositiveTrials is a part of it and not an addition to it.
    EXPECT_EQ(s.testTrials[0], 5u);
    EXPECT_EQ(s.nonPositiveTrials[0], 1u);
    EXPECT_EQ(s.testTrials[1], 5u);
    EXPECT_EQ(s.nonPositiveTrials[1], 0u);
    // Array position 0 is phase 1, which is judged by number, and position 1 is phase 2, judged by
    // line length.
    EXPECT_EQ(s.modes[0], "number");
    EXPECT_EQ(s.modes[1], "line");
}

TEST_F(HandWorked, CrossModalAgreementOverTrialsJudgedBothWays)
{
    const SubjectSummary &s = analysis.subjects[0];
    EXPECT_EQ(s.pairs, 4u) << "the filler's 0 in the first phase leaves it out";
    // Correlates the logs (0.3010, -0.3010, 0.6021, 0) with (0.1761, 0, 0.4771, -0.2218), item by
    // item.
    EXPECT_NEAR(*s.crossModalR, 0.8001, FourDecimals);
    const SubjectSummary &left = analysis.subjects[1];
    // Subject 13 has neither a second phase nor calibration answers. The figures must then be
    // absent, not 0, which would read as a result.
    EXPECT_EQ(left.pairs, 0u);
    EXPECT_FALSE(left.crossModalR);
    EXPECT_FALSE(left.lineToNumber.slope);
    EXPECT_FALSE(left.exponentProduct);
}

TEST_F(HandWorked, ItemMeansAndTheViolationEffect)
{
    struct Case
    {
        int phase;
        StimulusKind kind;
        int item;
        std::size_t n;
        double meanZ;
        // Control minus violating within one phase. Both rows of an item carry the same
        // difference, and a filler has none.
        std::optional<double> difference;
    };
    // For the control form of item 1 in phase 1, the mean of 0.3873 and -0.4472 is -0.0300. Its
    // violating form has -0.8046, so the difference is 0.7746. The phase 1 filler has n = 1
    // because subject 12's 0 gives no score, and phase 2 has n = 1 because only subject 12 reached
    // it.
    const Case cases[] = {
        {1, StimulusKind::Control, 1, 2, -0.0300, 0.7746},
        {1, StimulusKind::Violating, 1, 2, -0.8046, 0.7746},
        {1, StimulusKind::Control, 2, 2, 0.3573, -0.3434},
        {1, StimulusKind::Violating, 2, 2, 0.7008, -0.3434},
        {1, StimulusKind::Filler, 1, 1, -0.4472, std::nullopt},
        {2, StimulusKind::Control, 1, 1, 0.4022, 0.6485},
        {2, StimulusKind::Filler, 1, 1, -0.6033, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(KindName(c.kind)) + " " + std::to_string(c.item) + ", phase "
                     + std::to_string(c.phase));
        const ItemSummary &item = Item(c.phase, c.kind, c.item);
        EXPECT_EQ(item.n, c.n);
        EXPECT_NEAR(*item.meanZ, c.meanZ, FourDecimals);
        // Must be fatal: the value is dereferenced next, and an empty optional may not be.
        ASSERT_EQ(item.controlMinusViolating.has_value(), c.difference.has_value());
        if (c.difference) {
            EXPECT_NEAR(*item.controlMinusViolating, *c.difference, FourDecimals);
        }
    }
    EXPECT_EQ(Item(1, StimulusKind::Control, 1).word, "blick");
    // The mode belongs to the phase, so an item has one row for each way it was judged.
    EXPECT_EQ(Item(2, StimulusKind::Violating, 2).mode, "line");
}

TEST_F(HandWorked, ItemRowsComePhaseByPhaseTestItemsBeforeFillers)
{
    std::vector<std::string> order;
    // Phase, kind and item number are run together into one text, so a mismatch shows the whole
    // order at once.
    for (const ItemSummary &i : analysis.items)
        order.push_back(std::to_string(i.phase) + KindName(i.kind) + std::to_string(i.item));
    const std::vector<std::string> expected
        = {"1control1", "1violating1", "1control2", "1violating2", "1filler1",
           "2control1", "2violating1", "2control2", "2violating2", "2filler1"};
    EXPECT_EQ(order, expected);
}

// By default the item means are over complete subjects only: here subject 12's own z-scores.
TEST_F(HandWorked, ItemMeansAreOverCompleteSubjectsByDefault)
{
    EXPECT_TRUE(analysis.subjects[0].complete);
    EXPECT_FALSE(analysis.subjects[1].complete) << "subject 13 left after the first phase";
    EXPECT_TRUE(analysis.includesBrokenOff);
    // Counts complete subjects even though this analysis takes in the broken-off one too.
    EXPECT_EQ(analysis.completeSubjects, 1u);

    // The same data without the second argument, which leaves subject 13 out of the item means.
    const Analysis complete = Analyse(data);
    EXPECT_FALSE(complete.includesBrokenOff);
    const std::vector<std::optional<double>> z = Z(0, 1); // blick, bnick, plit, pnit, vosh
    // The fixture's Item searches the analysis over both subjects, so this one searches complete
    // instead.
    const auto item = [&](StimulusKind kind, int number) -> const ItemSummary & {
        for (const ItemSummary &i : complete.items)
            if (i.phase == 1 && i.kind == kind && i.item == number)
                return i;
        throw std::runtime_error("no such item row");
    };
    EXPECT_EQ(item(StimulusKind::Control, 1).n, 1u);
    // With one subject left, the mean is that subject's own score. Both sides come from the same
    // data, so the tolerance covers only floating-point rounding and not four-decimal figures.
    EXPECT_NEAR(*item(StimulusKind::Control, 1).meanZ, *z[0], 1e-12);
    EXPECT_NEAR(*item(StimulusKind::Violating, 2).meanZ, *z[3], 1e-12);
    EXPECT_NEAR(*item(StimulusKind::Control, 1).controlMinusViolating, *z[0] - *z[1], 1e-12);
    // The row stays in the list with a count of 0, although no score is left for it.
    EXPECT_EQ(item(StimulusKind::Filler, 1).n, 0u) << "subject 12's filler judged 0 has no z";
    // The trials themselves, and each subject's own figures, stay as they are.
    EXPECT_EQ(complete.trials.size(), analysis.trials.size());
    // Leaving subject 13 out of the item means does not take away that subject's own trial count.
    EXPECT_EQ(complete.subjects[1].testTrials[0], 5u);
}

// Complete: both judgement phases' test trials all there, the second repeating the first's.
TEST(Completeness, EachWayARunEnds)
{
    using namespace fixture;
    // Gives the first count trials of a phase of five, so a smaller count stands for a run that
    // broke off there.
    const auto phase = [](int p, int count) {
        const std::string words[] = {"blick", "bnick", "plit", "pnit", "vosh"};
        const std::string kinds[] = {"control stimulus", "violating stimulus", "control stimulus",
                                     "violating stimulus", "filler"};
        const int items[] = {1, 1, 2, 2, 1};
        std::string records;
        for (int i = 0; i < count; ++i)
            records += Trial(3, p, items[i], kinds[i], words[i], "100");
        return records;
    };
    const std::string calibration
        = Calibration(3, {"180", "500", "420", "150", "300", "40", "10", "280"},
                      {"193.5", "640", "380", "120", "355.5", "25", "12", "300"});
    struct Case
    {
        const char *what;
        std::string records;
        bool complete;
    };
    // Error records between the phases must not count as trials. The last case has four trials in
    // each phase, so comparing counts alone would pass it: the first phase ends with violating
    // item 2 and the second with filler 3.
    const Case cases[] = {
        {"a whole run", calibration + phase(1, 5) + phase(2, 5), true},
        {"a whole run with rejected responses",
         calibration + Error(3, "blank") + phase(1, 5) + Error(3, "null line length") + phase(2, 5),
         true},
        {"calibration only", calibration, false},
        {"ended in the first phase", calibration + phase(1, 3), false},
        {"ended after the first phase", calibration + phase(1, 5), false},
        {"ended before the last trial of the second", calibration + phase(1, 5) + phase(2, 4),
         false},
        {"a second phase of other trials",
         phase(1, 4) + phase(2, 3) + Trial(3, 2, 3, "filler", "gorp", "100"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResultsData data;
        ReadResults(c.records, "Results.txt", data);
        // Protects the index below. Being fatal, it also ends the loop, so later cases are not
        // tried after a failure here.
        ASSERT_EQ(data.subjects.size(), 1u);
        EXPECT_EQ(Analyse(data).subjects[0].complete, c.complete);
    }
}

std::vector<CalibrationAnswer> Answers(std::initializer_list<std::pair<double, double>> values)
{
    std::vector<CalibrationAnswer> answers;
    for (const auto &[shown, response] : values)
        answers.push_back({1, shown, response, 0});
    return answers;
}

TEST(FitLogLog, CasesWithoutAFullFit)
{
    struct Case
    {
        const char *what;
        std::vector<CalibrationAnswer> answers;
        std::size_t points, nonPositive;
        bool slope, rSquared;
    };
    // A slope needs at least two different shown values, and R squared also needs responses that
    // vary. In the last case only the answer 10 to 20 has both logs, which leaves a single point.
    const Case cases[] = {
        {"no answers", {}, 0, 0, false, false},
        {"one answer", Answers({{200, 180}}), 1, 0, false, false},
        {"one value shown twice", Answers({{200, 180}, {200, 220}}), 2, 0, false, false},
        {"every response the same", Answers({{200, 100}, {600, 100}}), 2, 0, true, false},
        {"negative and zero left out", Answers({{200, -5}, {600, 0}, {10, 20}}), 1, 2, false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const LogLogFit fit = FitLogLog(c.answers);
        EXPECT_EQ(fit.points, c.points);
        EXPECT_EQ(fit.nonPositive, c.nonPositive);
        EXPECT_EQ(fit.slope.has_value(), c.slope);
        EXPECT_EQ(fit.rSquared.has_value(), c.rSquared);
    }
    // Equal responses make a flat line, so the slope is a real 0 while R squared stays undefined.
    EXPECT_DOUBLE_EQ(*FitLogLog(Answers({{200, 100}, {600, 100}})).slope, 0);
}

TEST(FitLogLog, PowerLawGivesItsExponentExactly)
{
    // response = 2 * shown^0.7 on every item
    std::vector<CalibrationAnswer> answers;
    // Taking logs turns the power law into a straight line, log(response) = log(2) + 0.7
    // log(shown). The fit must therefore return 0.7 and log10(2) with nothing left over.
    for (double shown : {200, 600, 400, 140, 340, 30, 10, 310})
        answers.push_back({1, shown, 2 * std::pow(shown, 0.7), 0});
    const LogLogFit fit = FitLogLog(answers);
    EXPECT_NEAR(*fit.slope, 0.7, 1e-12);
    EXPECT_NEAR(*fit.intercept, std::log10(2), 1e-12);
    EXPECT_NEAR(*fit.rSquared, 1, 1e-12);
}

TEST(Correlation, UndefinedWhenASideDoesNotVary)
{
    // No pairs, a single pair and a constant side all lack the variation that the formula divides
    // by, so no value comes back.
    EXPECT_FALSE(Correlation({}, {}));
    EXPECT_FALSE(Correlation({1}, {2}));
    EXPECT_FALSE(Correlation({1, 1, 1}, {1, 2, 3}));
    // One side falls exactly as the other rises, which gives the lowest possible correlation.
    EXPECT_NEAR(*Correlation({1, 2, 3}, {3, 2, 1}), -1, 1e-12);
}

TEST(CrossModal, RepeatedTrialsPairInTheirOrder)
{
    // Two runs under one number: each trial of the second phase takes the next unpaired trial of
    // the same item and kind of the first phase.
    using namespace fixture;
    std::string file;
    // Two records with the same subject, phase, item and kind, told apart only by their order in
    // the file.
    for (const char *r : {"100", "1000"})
        file += Trial(5, 1, 1, "control stimulus", "blick", r);
    file += Trial(5, 1, 1, "filler", "vosh", "10");
    for (const char *r : {"10", "100"})
        file += Trial(5, 2, 1, "control stimulus", "blick", r);
    file += Trial(5, 2, 1, "filler", "vosh", "1000");
    ResultsData data;
    ReadResults(file, "Results.txt", data);
    const Analysis analysis = Analyse(data);
    // Logs (0, 1, -1) against (-1, 0, 1): paired in order they correlate at -0.5.
    EXPECT_EQ(analysis.subjects[0].pairs, 3u);
    // The products add up to 0 x -1 + 1 x 0 + -1 x 1 = -1, and each side's squares to 2, so r = -1
    // / 2. Pairing the two control trials the other way round would give -1, so the figure shows
    // which pairing was used.
    EXPECT_NEAR(*analysis.subjects[0].crossModalR, -0.5, 1e-12);
}

} // namespace
