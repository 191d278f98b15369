/*
 * Answers the run with the subject number the server gave, and passes each record to the page's
 * store, ending the run when one cannot be kept.
 */
#include "web/ServerJournal.h"

#include "control/Files.h"
#include "control/Form1.h"
#include "results/RecordLayout.h"
#include "web/PageBridge.h"

std::int32_t ServerJournal::Open(Form1 &)
{
    return subject;
}

void ServerJournal::Append(Form1 &run, const std::vector<std::string> &fields)
{
    // A record travels as the line Results.txt would hold, without its line end.
    std::string record = JoinRecord(fields);
    // Takes off the CR LF that JoinRecord puts at the end; a record shorter than two bytes would
    // make the size wrap round.
    record.resize(record.size() - 2);
    const int error = PageBridge::KeepRecord(record);
    if (error == FileError::None)
        return;
    run.FailAndEnd("A response could not be kept in this browser (error number "
                   + std::to_string(error)
                   + (error == FileError::DiskFull ? ": its storage is full" : "")
                   + ").  Every response kept before it goes on to the server.  The program will "
                     "end now.");
}
