#include "ResultsExport.h"

#include "results/SubjectNumbering.h"
#include "text/FieldSplitters.h"
#include "text/NumberText.h"
#include "text/TextLines.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>

namespace server {
namespace {

// A value of the sessions table on one line of it: TABs and line ends become blanks.
std::string TableCell(std::string text)
{
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return text;
}

} // namespace

std::string ExportResults(RecordStore &store, const std::string &study)
{
    std::string results;
    store.ForEachRecord(study, [&](const std::string &record) {
        results += record;
        results += "\r\n";
    });
    return results;
}

std::string SessionsTable(RecordStore &store, const std::string &study,
                          const std::vector<std::string> &parameterNames)
{
    const std::vector<SessionRow> rows = store.Sessions(study);
    std::vector<std::string> names = parameterNames;
    for (const SessionRow &row : rows)
        for (const auto &[name, value] : row.parameters)
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);

    std::string table = "subject\tsession\tstarted\tended\trecords\tstate";
    for (const std::string &name : names)
        table += "\t" + TableCell(name);
    table += "\n";
    for (const SessionRow &row : rows) {
        const char *state = row.imported ? "imported"
            : row.ended.empty()          ? "broken off"
                                         : "complete";
        table += std::to_string(row.subject) + "\t" + row.id + "\t" + row.started + "\t" + row.ended
            + "\t" + std::to_string(row.records) + "\t" + state;
        for (const std::string &name : names) {
            std::string value;
            for (const auto &[n, v] : row.parameters)
                if (n == name)
                    value = v;
            table += "\t" + TableCell(value);
        }
        table += "\n";
    }
    return table;
}

ImportedResults ReadResultsForImport(std::string_view contents)
{
    ImportedResults imported;
    std::int32_t last = 0;
    if (!LastSubjectNumber(contents, last)) {
        imported.problem = "the last line's subject number is too large for a whole number";
        return imported;
    }
    std::map<std::int32_t, std::vector<std::string>> subjects;
    std::int32_t highest = 0;
    std::size_t lineNumber = 0;
    for (std::string &line : SplitLines(contents)) {
        ++lineNumber;
        std::int32_t subject = 0;
        if (!RoundToInt32(ReadLeadingNumber(GetFirstField(line)).value, subject)) {
            imported.problem = "line " + std::to_string(lineNumber)
                + ": its subject number is too large for a whole number";
            return imported;
        }
        highest = std::max(highest, subject);
        subjects[subject].push_back(std::move(line));
    }
    imported.lines = lineNumber;
    imported.subjects.assign(std::make_move_iterator(subjects.begin()),
                             std::make_move_iterator(subjects.end()));
    // The next subject follows the last line's, as at a desktop station; a file whose numbers
    // went down at its end must not hand out a number that it already holds.
    imported.nextAfter = std::max(last, highest);
    return imported;
}

std::string UtcNow()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc {};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace server
