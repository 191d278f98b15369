#pragma once

#include <cstdint>
#include <span>

class RandomSource;

// An order of trial codes (stimuli/TrialCode.h). Positions count from 1; position 0 is never
// used.

// Positions 1 to 2 x testItems + fillers in code order.
void FillInCodeOrder(std::span<std::int32_t> order, int testItems, int fillers);
// 10,000 exchanges of two positions drawn at random (they may be the same).
void ShufflePass(std::span<std::int32_t> order, int trialCount, RandomSource &random);
// True when no two forms of one test item stand next to each other.
bool FormsStandApart(std::span<const std::int32_t> order, int trialCount);

// More shuffle passes than any list that can be run needs: with a possible order each pass is
// accepted with a fair chance, so reaching this means no order can be found.
constexpr int MostShufflePasses = 5000;

// Shuffle passes on the current order until the forms of every test item stand apart; the
// generator is neither seeded nor the order refilled between passes. Returns the number of
// passes it took, or 0 when mostPasses passes found no such order.
int ShuffleUntilFormsStandApart(std::span<std::int32_t> order, int trialCount, RandomSource &random,
                                int mostPasses = MostShufflePasses);
