#pragma once

#include "results/RecordLayout.h"

#include <cstdint>

// A run ends with the trial record of its last test trial of the second judgement phase: one
// "testing phase 2" record for every trial of the run.

// Whether a record of the kind and judgement phase counts towards the end of the run.
bool CountsTowardsTheEnd(RecordKind kind, int phase);

// Whether the record that counts towards the end, coming after secondPhaseTrialsBefore others,
// is the one that ends a run of trialCount trials.
bool EndsTheRun(std::int64_t secondPhaseTrialsBefore, std::int64_t trialCount);
