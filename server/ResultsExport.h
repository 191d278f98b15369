#pragma once

#include "RecordStore.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

// The study's Results.txt as the desktop program would have written it: every subject's records
// together, subjects in number order, each subject's in the order sent, every line ended by CR LF.
// The pilots' sessions (numbered -1, -2, ...) are left out unless asked for, and then follow the
// subjects' in the order they were numbered; a withdrawn subject's records are no longer kept.
std::string ExportResults(RecordStore &store, const std::string &study, bool pilots = false);

// The current time in UTC, as the stores keep it: 2026-12-21T13:45:07Z.
std::string UtcNow();

// A session not ended and not heard from for this long is taken as broken off.
inline constexpr std::chrono::seconds QuietBeforeBrokenOff {3600};

// One line a session: subject, session, started, ended, records, state, missing, last heard, then
// the recruiting parameters, one column each, headed by their names, then the facts the page
// told (SessionFacts.h's FactColumns). The state is "complete"
// (ended, every record from 1 to the last kept), "incomplete" (ended, but records below the last
// are missing), "in progress" (not ended, heard from within QuietBeforeBrokenOff of now),
// "broken off" (not ended and quiet for longer: neither a record nor the page's heartbeat) or
// "imported". Pilots' sessions only with pilots, after the subjects'; withdrawn ones never.
std::string SessionsTable(RecordStore &store, const std::string &study,
                          const std::vector<std::string> &parameterNames,
                          const std::string &now = UtcNow(), bool pilots = false);

// The session's state as the sessions table gives it; recordsMissing: records below its last.
std::string SessionState(const SessionRow &row, bool recordsMissing, const std::string &now);
// The later of the last record's arrival and the page's last heartbeat.
std::string LastHeardFrom(const SessionRow &row);

// The record numbers missing below the highest of those stored, as stretches: "3, 7-9"; empty
// when none is.
std::string MissingNumbers(const std::vector<std::int32_t> &stored);

// An existing Results.txt taken apart for import: its lines as they stand, grouped by the subject
// number of their first field and kept in file order, and the number after which new sessions
// are numbered. Every line must be a record as a station writes it (checked as the server checks
// a record, whatever its subject number and lists); blank lines at the end are passed over. A
// subject's records stand together: a number that comes again after others is refused, or, with
// renumber, each later block becomes a subject of its own numbered after the highest in the file
// (its records' field 1 rewritten), each such block told in renumbered.
struct ImportedResults
{
    std::vector<std::pair<std::int32_t, std::vector<std::string>>> subjects;
    std::int32_t nextAfter = 0;
    std::size_t lines = 0;
    std::vector<std::string> renumbered;
    // Why the file cannot be imported; empty when it can.
    std::string problem;
};
ImportedResults ReadResultsForImport(std::string_view contents, bool renumber = false);

} // namespace server
