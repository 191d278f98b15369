#pragma once

#include "control/ResultsJournal.h"

// Results.txt in the program folder, through the station's files: at opening, a time-stamped
// backup of the file as earlier runs left it, the subject numbered from its last line, and the file
// held open for appending for the whole run; each record a line of its own, written whole and
// synced. The file number lives in the run's ResultsFile.
class FileJournal : public ResultsJournal
{
public:
    std::int32_t Open(Form1 &run) override;
    void Append(Form1 &run, const std::vector<std::string> &fields) override;

private:
    static void BackupOldOutputFile(Form1 &run);
    static std::int32_t OpenOutputFile(Form1 &run);
};
