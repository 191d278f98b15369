/*
 * Gathers the values of error and practice records, renders them by their layouts and hands the
 * fields to WriteRecord. Time and date are kept in named strings because the field values only
 * view them until rendering has copied the text.
 */
#include "control/Clock.h"
#include "control/Form1.h"
#include "results/RecordLayout.h"

void Form1::WriteErrorRecord(const std::string &MyTask, const std::string &reason)
{
    const float latency = ChooseTimeElapsed(MyTask);
    const std::string time = station.clock.TimeOfDayText();
    const std::string date = station.clock.DateText();
    WriteRecord(
        RenderFields(RecordKind::Error, {SubjectNumber, "Error", time, date, latency, reason}));
}

void Form1::WritePracticeRecord(const std::string &label, const std::string &MyTask,
                                const std::string &word)
{
    const std::string time = station.clock.TimeOfDayText();
    const std::string date = station.clock.DateText();
    const float latency = ChooseTimeElapsed(MyTask);
    const float response = Response(MyTask);
    // MyTask fills the response mode field, where ReadRecord accepts only "number" or "line".
    WriteRecord(RenderFields(
        RecordKind::Practice,
        {SubjectNumber, label, time, date, latency, "", word, "", "", "", MyTask, response}));
}
