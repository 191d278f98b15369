#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Form1;

// Where a station keeps the run's records: opened once at start-up, which tells the number of this
// run's subject, then one record appended at a time. What the journal cannot get past it tells in
// the run's message box and ends the program there, so the run goes on only when all went well.
class ResultsJournal
{
public:
    virtual ~ResultsJournal() = default;
    // At start-up, before the first screen: readies the journal for this run's records and
    // returns this run's subject number.
    virtual std::int32_t Open(Form1 &run) = 0;
    // Keeps one record, its fields in order; it is kept for good when this returns, and every
    // record kept before it stays kept whatever happens to this one.
    virtual void Append(Form1 &run, const std::vector<std::string> &fields) = 0;
};
