#pragma once

#include "RecordStore.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

// The study's Results.txt as the desktop program would have written it: every subject's records
// together, subjects in number order, each subject's in the order sent, every line ended by CR LF.
std::string ExportResults(RecordStore &store, const std::string &study);

// One line a session: subject, session, started, ended, records, state, then the recruiting
// parameters, one column each, headed by their names.
std::string SessionsTable(RecordStore &store, const std::string &study,
                          const std::vector<std::string> &parameterNames);

// An existing Results.txt taken apart for import: its lines as they stand, grouped by the subject
// number of their first field and kept in file order, and the number after which new sessions
// are numbered.
struct ImportedResults
{
    std::vector<std::pair<std::int32_t, std::vector<std::string>>> subjects;
    std::int32_t nextAfter = 0;
    std::size_t lines = 0;
    // Why the file cannot be imported; empty when it can.
    std::string problem;
};
ImportedResults ReadResultsForImport(std::string_view contents);

// The current time in UTC, as the stores keep it: 2026-12-21T13:45:07Z.
std::string UtcNow();

} // namespace server
