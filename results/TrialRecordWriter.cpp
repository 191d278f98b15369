#include "control/Clock.h"
#include "control/Form1.h"
#include "text/NumberText.h"

void Form1::PrintResponseData(const std::string &MyPhase, const std::string &MyTask,
                              const std::string &MyBlick)
{
    const std::string time = station.clock.timeOfDayText();
    const std::string date = station.clock.dateText();
    std::vector<std::string> fields {SignSlotText(SubjectNumber), MyPhase, time, date,
                                     DirectNumber(ChooseTimeElapsed(MyTask))};
    const std::int32_t c = TrialOrder[static_cast<std::size_t>(StepNumber - 1)];
    if (c > 3000) {
        const auto m = static_cast<std::size_t>(c - 3000);
        fields.insert(fields.end(),
                      {SignSlotText(static_cast<std::int32_t>(m)), MyBlick, "filler", FillerNote[m],
                       DirectNumber(FillerValue[m])});
    } else {
        const bool violating = c > 1000;
        const std::int32_t n = violating ? c - 1000 : c;
        const auto i = static_cast<std::size_t>(n);
        fields.insert(fields.end(),
                      {SignSlotText(n), MyBlick,
                       violating ? "violating stimulus" : "control stimulus", TestItemNote[i],
                       TestItemValue[i]});
    }
    fields.push_back(MyTask);
    fields.push_back(DirectNumber(Response(MyTask)));
    WriteRecord(fields);
}
