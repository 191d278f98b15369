/*
 * Turns what the store holds of a study into text, and takes an existing results file apart for
 * the way back in. One path writes the records out line by line; another builds a TAB-separated
 * table of sessions, deriving each state from the end mark, the gaps in the record numbers and the
 * time since the session was last heard from. The import path checks all lines before it groups
 * any, and hands back either a filled result or a problem text. No state is kept here between
 * calls, and the import itself does not touch the store.
 */
#include "ResultsExport.h"

#include "RecordCheck.h"
#include "SessionFacts.h"

#include "text/FieldSplitters.h"
#include "text/NumberText.h"
#include "text/TextLines.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <map>
#include <optional>

namespace server {
namespace {

// A value of the sessions table on one line of it: TABs and line ends become blanks.
std::string TableCell(std::string text)
{
    // Each character is replaced one for one, so a CR LF inside a value leaves two blanks.
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return text;
}

// A moment as the stores keep it (2026-12-21T13:45:07Z), in seconds; nullopt for any other text.
std::optional<std::time_t> SecondsOf(const std::string &moment)
{
    // strptime fills only the fields its format names, so the struct starts zeroed.
    std::tm utc {};
    const char *end = strptime(moment.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    // strptime stops where the format ends, so text after the Z would pass unless the end of the
    // string is checked too.
    if (end == nullptr || *end != '\0')
        return std::nullopt;
    // timegm reads the fields as UTC; mktime would take them as local time and shift the result by
    // the zone's offset.
    return timegm(&utc);
}

} // namespace

// An empty moment sorts before any other text, so a session with just one of the two set gives
// that one.
std::string LastHeardFrom(const SessionRow &row)
{
    // Both are kept as 2026-12-21T13:45:07Z: the later one is the greater text.
    return std::max(row.lastHeard, row.heartbeat);
}

// The order of the tests matters: an imported session is never judged by its end or its silence,
// and an ended one never by its silence. Missing records change the answer only once the session
// has ended.
std::string SessionState(const SessionRow &row, bool recordsMissing, const std::string &now)
{
    if (row.imported)
        return "imported";
    if (!row.ended.empty())
        return recordsMissing ? "incomplete" : "complete";
    const auto heard = SecondsOf(LastHeardFrom(row));
    const auto current = SecondsOf(now);
    // The limit itself still counts as in progress: last heard at 12:00:00, a session is broken
    // off at 13:00:01 but not at 13:00:00. If either moment cannot be read, the session stays in
    // progress.
    if (heard && current && *current - *heard > QuietBeforeBrokenOff.count())
        return "broken off";
    return "in progress";
}

// Walks the sorted numbers with the next one expected; a number above it closes a gap. For 1, 2,
// 4, 5, 6, 10 the 4 arrives when 3 is expected and gives "3", the 10 arrives when 7 is expected
// and gives "7-9". Numbers missing after the highest stored cannot be seen here.
std::string MissingNumbers(const std::vector<std::int32_t> &stored)
{
    // Keeps the table's cell short: gaps past the twentieth are only counted and told as a total
    // at the end.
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
        // The maximum keeps a duplicate, or a number below 1, from moving the expected number
        // back.
        expected = std::max(expected, n + 1);
    }
    if (more > 0)
        text += " and " + std::to_string(more) + " more stretches";
    return text;
}

std::string ExportResults(RecordStore &store, const std::string &study, bool pilots)
{
    std::string results;
    store.ForEachRecord(
        study,
        [&](const std::string &record) {
            // Every record gets its line end here, the last one too; a study without records gives
            // an empty string.
            results += record;
            results += "\r\n";
        },
        pilots);
    return results;
}

std::string SessionsTable(RecordStore &store, const std::string &study,
                          const std::vector<std::string> &parameterNames, const std::string &now,
                          bool pilots)
{
    std::vector<SessionRow> rows = store.Sessions(study);
    // Pilots go before the columns are gathered, so a parameter that only pilots carry adds no
    // empty column.
    if (!pilots)
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [](const SessionRow &row) { return row.pilot; }),
                   rows.end());
    // The given names come first and in their order; names found only in the sessions follow as
    // first met, so no stored parameter is dropped from the table.
    std::vector<std::string> names = parameterNames;
    for (const SessionRow &row : rows)
        for (const auto &[name, value] : row.parameters)
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);

    std::string table = "subject\tsession\tstarted\tended\trecords\tstate\tmissing\tlast heard";
    for (const std::string &name : names)
        table += "\t" + TableCell(name);
    // The header and the rows must append their cells in the same order: fixed columns,
    // parameters, facts. A column added to one needs its cell at the same place in the other.
    for (const std::string &name : FactColumns())
        table += "\t" + name;
    table += "\n";
    for (const SessionRow &row : rows) {
        // Only a session with fewer records than its highest number lacks any.
        const std::string missing
            = row.records < row.lastSeq ? MissingNumbers(store.StoredNumbers(row.id)) : "";
        table += std::to_string(row.subject) + "\t" + row.id + "\t" + row.started + "\t" + row.ended
            + "\t" + std::to_string(row.records) + "\t" + SessionState(row, !missing.empty(), now)
            + "\t" + missing + "\t" + row.lastHeard;
        for (const std::string &name : names) {
            // A session without this parameter still gets an empty cell, or its later cells would
            // slide under the wrong headings. If a name occurs twice, the last value is shown.
            std::string value;
            for (const auto &[n, v] : row.parameters)
                if (n == name)
                    value = v;
            table += "\t" + TableCell(value);
        }
        for (const std::string &cell : FactCells(row.facts))
            table += "\t" + TableCell(cell);
        table += "\n";
    }
    return table;
}

// Works in passes: check every line and cut the file into blocks of one subject, settle the
// numbers of repeated blocks, then group the lines. Subjects 1, 1, 2, 1 make three blocks; the
// last is refused, or with renumber becomes subject 3. Look at problem first: after a failure
// renumbered may already hold entries although subjects is empty. An empty file is no failure.
ImportedResults ReadResultsForImport(std::string_view contents, bool renumber)
{
    ImportedResults imported;
    std::vector<std::string> lines = SplitLines(contents);
    // Blank lines at the end (an editor's, a copy's) are no subject's.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();

    // Every line as the server checks a record, its subject number as it stands; the study's
    // lists are not asked, as earlier runs may have used others.
    struct Block
    {
        // The number as read from the file; it stays unchanged so that repeats are still found
        // after a block has been given a new number.
        std::int32_t subject = 0;
        std::size_t first = 0, last = 0; // line numbers
        std::int32_t numberedAs = 0;
    };
    std::vector<Block> blocks;
    std::vector<std::int32_t> subjectOfLine;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t lineNumber = i + 1;
        const RecordCheck check = CheckImportedRecord(lines[i]);
        if (check.verdict != RecordVerdict::Accepted) {
            imported.problem = "line " + std::to_string(lineNumber) + " is no record a station "
                + "writes: " + check.reason + "; nothing was imported";
            return imported;
        }
        std::int32_t subject = 0;
        RoundToInt32(ReadLeadingNumber(GetFirstField(lines[i])).value, subject);
        if (blocks.empty() || blocks.back().subject != subject)
            blocks.push_back({subject, lineNumber, lineNumber, subject});
        blocks.back().last = lineNumber;
        subjectOfLine.push_back(subject);
    }

    // Each subject's records stand together in a file a station wrote; a number that comes
    // again after another is a second person (two stations' files appended).
    std::map<std::int32_t, std::size_t> firstBlock;
    std::int32_t highest = 0;
    // The highest is taken over the whole file before any block is renumbered, so a new number
    // cannot meet one that stands further down.
    for (const Block &b : blocks)
        highest = std::max(highest, b.subject);
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        Block &b = blocks[k];
        // try_emplace leaves an existing entry alone, so a third block of a subject is also
        // compared with the first one.
        const auto [seen, isNew] = firstBlock.try_emplace(b.subject, k);
        if (isNew)
            continue;
        const Block &before = blocks[seen->second];
        if (!renumber) {
            imported.problem = "the subjects do not stand in blocks: subject "
                + std::to_string(b.subject) + " comes again on line " + std::to_string(b.first)
                + ", after lines " + std::to_string(before.first) + " to "
                + std::to_string(before.last)
                + " and other subjects between (two stations' files appended?); nothing was "
                  "imported. With --renumber each later block becomes a subject of its own, "
                  "numbered after the highest in the file";
            return imported;
        }
        // Tested before the increment below, which would otherwise overflow.
        if (highest == std::numeric_limits<std::int32_t>::max()) {
            imported.problem = "the subjects cannot be renumbered: the file holds the highest "
                               "subject number already; nothing was imported";
            return imported;
        }
        b.numberedAs = ++highest;
        imported.renumbered.push_back("lines " + std::to_string(b.first) + " to "
                                      + std::to_string(b.last) + ", subject "
                                      + std::to_string(b.subject) + " again, are now subject "
                                      + std::to_string(b.numberedAs));
    }

    // The map's key order puts the subjects in ascending number order, whatever their order in the
    // file; each subject's lines keep theirs.
    std::map<std::int32_t, std::vector<std::string>> subjects;
    for (const Block &b : blocks)
        for (std::size_t n = b.first; n <= b.last; ++n) {
            std::string &line = lines[n - 1];
            // Only the first field is replaced: the substring starts at the first TAB and keeps it
            // along with the rest of the line.
            if (b.numberedAs != b.subject)
                line = SignSlotText(b.numberedAs) + line.substr(line.find('\t'));
            // The line's text is moved out, so lines is good only for its size from here on.
            subjects[b.numberedAs].push_back(std::move(line));
        }
    imported.lines = lines.size();
    imported.subjects.assign(std::make_move_iterator(subjects.begin()),
                             std::make_move_iterator(subjects.end()));
    // The next subject follows the last line's, as at a desktop station; a file whose numbers
    // went down at its end must not hand out a number that it already holds.
    imported.nextAfter = blocks.empty() ? 0 : std::max(blocks.back().numberedAs, highest);
    return imported;
}

std::string UtcNow()
{
    // Whole seconds, so the text has the form that SecondsOf reads back.
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc {};
    // gmtime_r fills the caller's struct instead of a shared one, so threads may call this at the
    // same time.
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace server
