/*
 * Writes the record of the current test trial: the trial code at the current step is split into a
 * kind and a number, which select the note and value to render beside the response.
 */
#include "control/Clock.h"
#include "control/Form1.h"
#include "results/RecordLayout.h"
#include "stimuli/TrialCode.h"

void Form1::PrintResponseData(const std::string &MyPhase, const std::string &MyTask,
                              const std::string &MyBlick)
{
    const std::string time = station.clock.TimeOfDayText();
    const std::string date = station.clock.DateText();
    const float latency = ChooseTimeElapsed(MyTask);
    // StepNumber counts from 1 and TrialOrder from 0, so step 1 reads element 0; a step below 1
    // must not get here.
    const CodedTrial trial = TrialOfCode(TrialOrder[static_cast<std::size_t>(StepNumber - 1)]);
    const auto i = static_cast<std::size_t>(trial.number);
    const bool filler = trial.kind == TrialKind::Filler;
    const std::string_view note = filler ? FillerNote[i] : TestItemNote[i];
    // Both branches are wrapped in FieldValue to give the conditional one type; the type held
    // inside then decides how RenderField writes the item's value.
    const FieldValue value = filler ? FieldValue(FillerValue[i]) : FieldValue(TestItemValue[i]);
    WriteRecord(
        RenderFields(RecordKind::Trial,
                     {SubjectNumber, MyPhase, time, date, latency, trial.number, MyBlick,
                      StimulusKindText(trial.kind), note, value, MyTask, Response(MyTask)}));
}
