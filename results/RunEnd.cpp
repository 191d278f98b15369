/*
 * Decides when a run is over: with 40 trials, 39 earlier second-phase records make the next one
 * the last.
 */
#include "results/RunEnd.h"

bool CountsTowardsTheEnd(RecordKind kind, int phase)
{
    return kind == RecordKind::Trial && phase == 2;
}

bool EndsTheRun(std::int64_t secondPhaseTrialsBefore, std::int64_t trialCount)
{
    return secondPhaseTrialsBefore + 1 >= trialCount;
}
