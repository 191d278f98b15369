#pragma once

#include "control/ResultsJournal.h"

// The study's results on the records server. The server numbered the subject when it started this
// session; each record is kept in the page's store and sent from there, so a record that was kept
// reaches the server even across a lost connection.
class ServerJournal : public ResultsJournal
{
public:
    explicit ServerJournal(std::int32_t subjectNumber)
        : subject(subjectNumber)
    {
    }
    std::int32_t Open(Form1 &run) override;
    void Append(Form1 &run, const std::vector<std::string> &fields) override;

private:
    std::int32_t subject;
};
