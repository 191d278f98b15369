#include "control/Clock.h"
#include "control/Form1.h"
#include "results/RecordLayout.h"

void Form1::PrintResponseData(const std::string &MyPhase, const std::string &MyTask,
                              const std::string &MyBlick)
{
    const std::string time = station.clock.timeOfDayText();
    const std::string date = station.clock.dateText();
    const float latency = ChooseTimeElapsed(MyTask);
    const std::int32_t c = TrialOrder[static_cast<std::size_t>(StepNumber - 1)];
    std::int32_t item = 0;
    std::string_view kind, note;
    FieldValue value;
    if (c > 3000) {
        item = c - 3000;
        const auto m = static_cast<std::size_t>(item);
        kind = "filler";
        note = FillerNote[m];
        value = FillerValue[m];
    } else {
        const bool violating = c > 1000;
        item = violating ? c - 1000 : c;
        const auto n = static_cast<std::size_t>(item);
        kind = violating ? "violating stimulus" : "control stimulus";
        note = TestItemNote[n];
        value = std::string_view(TestItemValue[n]);
    }
    WriteRecord(RenderFields(RecordKind::Trial,
                             {SubjectNumber, MyPhase, time, date, latency, item, MyBlick, kind,
                              note, value, MyTask, Response(MyTask)}));
}
