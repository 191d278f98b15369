/*
 * Checks that a trial's number code and its pair of kind and item number turn into each other
 * without loss, first from a table, then by the gap between an item's two forms.
 */
#include "stimuli/TrialCode.h"

#include <gtest/gtest.h>

TEST(TrialCode, NamesEachFormOfATestItemAndEachFillerAndIsReadBackTheSame)
{
    // The rows sit at the edges of the ranges: 1000 is still a control form while 1001 is
    // violating form 1, and 3000 is still violating, as 3000 - 1000 = 2000.
    const struct
    {
        std::int32_t code;
        TrialKind kind;
        std::int32_t number;
    } cases[] = {
        {7, TrialKind::Control, 7},       {1, TrialKind::Control, 1},
        {1000, TrialKind::Control, 1000}, {1007, TrialKind::Violating, 7},
        {1001, TrialKind::Violating, 1},  {3000, TrialKind::Violating, 2000},
        {3002, TrialKind::Filler, 2},     {3040, TrialKind::Filler, 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        const CodedTrial trial = TrialOfCode(c.code);
        EXPECT_EQ(trial.kind, c.kind);
        EXPECT_EQ(trial.number, c.number);
        EXPECT_EQ(TrialCodeOf(trial), c.code);
    }
    // The two forms of one item are always FormDistance apart, whatever the item.
    for (std::int32_t n = 1; n <= 50; ++n)
        EXPECT_EQ(TrialCodeOf({TrialKind::Violating, n}) - TrialCodeOf({TrialKind::Control, n}),
                  FormDistance);
}
