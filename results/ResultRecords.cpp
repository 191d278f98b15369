#include "control/Clock.h"
#include "control/Files.h"
#include "control/Form1.h"
#include "results/RecordLayout.h"

void Form1::WriteRecord(const std::vector<std::string> &fields)
{
    const int error = station.files.write(ResultsFile, JoinRecord(fields));
    if (error == FileError::None)
        return;
    if (error == FileError::FileNotFound)
        FailAndEnd("A record could not be written to Results.txt (error number 53): the file is "
                   "no longer in the program folder "
                   + ProgramFolder
                   + ", as it was removed, renamed or replaced while the run went on.  The records "
                     "written before went to the file that was there.  The program will end now.");
    FailAndEnd(
        "A record could not be written to Results.txt (error number " + std::to_string(error)
        + (error == FileError::DiskFull ? ": the disk is full" : "")
        + ").  Every record written before it is kept in the file.  The program will end now.");
}

void Form1::WriteErrorRecord(const std::string &MyTask, const std::string &reason)
{
    const float latency = ChooseTimeElapsed(MyTask);
    const std::string time = station.clock.timeOfDayText();
    const std::string date = station.clock.dateText();
    WriteRecord(
        RenderFields(RecordKind::Error, {SubjectNumber, "Error", time, date, latency, reason}));
}

void Form1::WritePracticeRecord(const std::string &label, const std::string &MyTask,
                                const std::string &word)
{
    const std::string time = station.clock.timeOfDayText();
    const std::string date = station.clock.dateText();
    const float latency = ChooseTimeElapsed(MyTask);
    const float response = Response(MyTask);
    WriteRecord(RenderFields(
        RecordKind::Practice,
        {SubjectNumber, label, time, date, latency, "", word, "", "", "", MyTask, response}));
}
