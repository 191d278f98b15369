#include "ResultsExport.h"

#include "results/SubjectNumbering.h"
#include "text/FieldSplitters.h"
#include "text/NumberText.h"
#include "text/TextLines.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <optional>

namespace server {
namespace {

// A value of the sessions table on one line of it: TABs and line ends become blanks.
std::string TableCell(std::string text)
{
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return text;
}

// A moment as the stores keep it (2026-12-21T13:45:07Z), in seconds; nullopt for any other text.
std::optional<std::time_t> SecondsOf(const std::string &moment)
{
    std::tm utc {};
    const char *end = strptime(moment.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    if (end == nullptr || *end != '\0')
        return std::nullopt;
    return timegm(&utc);
}

std::string SessionState(const SessionRow &row, bool recordsMissing, const std::string &now)
{
    if (row.imported)
        return "imported";
    if (!row.ended.empty())
        return recordsMissing ? "incomplete" : "complete";
    const auto heard = SecondsOf(row.lastHeard);
    const auto current = SecondsOf(now);
    if (heard && current && *current - *heard > QuietBeforeBrokenOff.count())
        return "broken off";
    return "in progress";
}

} // namespace

std::string MissingNumbers(const std::vector<std::int32_t> &stored)
{
    constexpr std::size_t MostRanges = 20;
    std::vector<std::int32_t> sorted = stored;
    std::sort(sorted.begin(), sorted.end());
    std::string text;
    std::size_t ranges = 0, more = 0;
    std::int32_t expected = 1;
    for (const std::int32_t n : sorted) {
        if (n > expected) {
            if (ranges < MostRanges) {
                text += (text.empty() ? "" : ", ") + std::to_string(expected)
                    + (n - 1 > expected ? "-" + std::to_string(n - 1) : "");
                ++ranges;
            } else {
                ++more;
            }
        }
        expected = std::max(expected, n + 1);
    }
    if (more > 0)
        text += " and " + std::to_string(more) + " more stretches";
    return text;
}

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
                          const std::vector<std::string> &parameterNames, const std::string &now)
{
    const std::vector<SessionRow> rows = store.Sessions(study);
    std::vector<std::string> names = parameterNames;
    for (const SessionRow &row : rows)
        for (const auto &[name, value] : row.parameters)
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);

    std::string table = "subject\tsession\tstarted\tended\trecords\tstate\tmissing\tlast heard";
    for (const std::string &name : names)
        table += "\t" + TableCell(name);
    table += "\n";
    for (const SessionRow &row : rows) {
        // Only a session with fewer records than its highest number lacks any.
        const std::string missing
            = row.records < row.lastSeq ? MissingNumbers(store.StoredNumbers(row.id)) : "";
        table += std::to_string(row.subject) + "\t" + row.id + "\t" + row.started + "\t" + row.ended
            + "\t" + std::to_string(row.records) + "\t" + SessionState(row, !missing.empty(), now)
            + "\t" + missing + "\t" + row.lastHeard;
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
