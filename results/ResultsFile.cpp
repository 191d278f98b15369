#include "control/Files.h"
#include "control/Form1.h"

// Placeholder until the results file lands.
void Form1::BackupOldOutputFile() {}
void Form1::OpenOutputFile()
{
    ResultsFile = station.files.freeFileNumber();
    station.files.openForAppend(ResultsFile, ProgramPath("/Results.txt"), true);
    SubjectNumber = 1;
    FirstTaskMode = ResponseMode::Number;
    SecondTaskMode = ResponseMode::Line;
}
