#include "control/Clock.h"
#include "control/Form1.h"
#include "text/NumberText.h"

void Form1::WriteErrorRecord(const std::string &MyTask, const std::string &reason)
{
    const float latency = ChooseTimeElapsed(MyTask);
    const std::string time = station.clock.timeOfDayText();
    const std::string date = station.clock.dateText();
    WriteRecord({SignSlotText(SubjectNumber), "Error", time, date, DirectNumber(latency), reason});
}

void Form1::WritePracticeRecord(const std::string &label, const std::string &MyTask,
                                const std::string &word)
{
    const std::string time = station.clock.timeOfDayText();
    const std::string date = station.clock.dateText();
    const float latency = ChooseTimeElapsed(MyTask);
    const float response = Response(MyTask);
    WriteRecord({SignSlotText(SubjectNumber), label, time, date, DirectNumber(latency), "", word,
                 "", "", "", MyTask, DirectNumber(response)});
}
