/*
 * Passes opening and appending on to the journal; opening also yields the subject number and sets
 * the order of the tasks.
 */
#include "control/Form1.h"
#include "control/ResultsJournal.h"

void Form1::OpenOutputFile()
{
    SubjectNumber = Journal().Open(*this);
    FirstTaskMode = ResponseMode::Number;
    SecondTaskMode = ResponseMode::Line;
}

void Form1::WriteRecord(const std::vector<std::string> &fields)
{
    Journal().Append(*this, fields);
}
