/*
 * Fills an order with trial codes and shuffles it in place until no test item's two forms are
 * neighbours. The order has to be filled before the first pass, because a pass only exchanges what
 * is there, and the span needs trialCount + 1 elements since position 0 is skipped.
 */
#include "stimuli/TrialOrder.h"

#include "control/RandomSource.h"
#include "stimuli/TrialCode.h"

#include <cmath>
#include <cstdlib>
#include <utility>

void FillInCodeOrder(std::span<std::int32_t> order, int testItems, int fillers)
{
    std::size_t position = 1;
    for (int n = 1; n <= testItems; ++n)
        order[position++] = TrialCodeOf({TrialKind::Control, n});
    for (int n = 1; n <= testItems; ++n)
        order[position++] = TrialCodeOf({TrialKind::Violating, n});
    for (int m = 1; m <= fillers; ++m)
        order[position++] = TrialCodeOf({TrialKind::Filler, m});
}

void ShufflePass(std::span<std::int32_t> order, int trialCount, RandomSource &random)
{
    // With 5 trials a random number of 0.5 gives floor(2.5) + 1, position 3.
    auto draw = [&] {
        auto position = static_cast<std::size_t>(std::floor(random.Next() * trialCount)) + 1;
        // A generator that gave exactly 1 would point past the last trial.
        return position > static_cast<std::size_t>(trialCount)
            ? static_cast<std::size_t>(trialCount)
            : position;
    };
    for (int exchange = 1; exchange <= 10000; ++exchange) {
        // Two statements fix which draw comes first; as arguments of one call their order would be
        // open.
        const std::size_t a = draw();
        const std::size_t b = draw();
        std::swap(order[a], order[b]);
    }
}

bool FormsStandApart(std::span<const std::int32_t> order, int trialCount)
{
    // The last pair compared is trialCount - 1 and trialCount, so fewer than two trials always
    // pass. Codes 7 and 1007 differ by 1000 whichever comes first, hence the absolute value.
    for (std::size_t i = 1; static_cast<int>(i) < trialCount; ++i)
        if (std::abs(order[i] - order[i + 1]) == FormDistance)
            return false;
    return true;
}

int ShuffleUntilFormsStandApart(std::span<std::int32_t> order, int trialCount, RandomSource &random,
                                int mostPasses)
{
    for (int pass = 1; pass <= mostPasses; ++pass) {
        ShufflePass(order, trialCount, random);
        if (FormsStandApart(order, trialCount))
            return pass;
    }
    return 0;
}
