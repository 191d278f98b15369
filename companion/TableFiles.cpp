/*
 * Writes the results of the analysis as tables and offers the same cell formats as single strings.
 * Each table function puts one TableWriter on the caller's stream, writes the header, then chains
 * a call per column and closes the row with EndRow, so the order of the calls has to match the
 * order of the header's names. The Append helpers do the formatting for the tables as well as for
 * FormatNumber and TableText, so both give the same text for the same value.
 */
#include "TableFiles.h"

#include "text/Windows1252.h"

#include <charconv>
#include <cmath>

namespace companion {
namespace {

// Appends a cell that already is UTF-8 (a file name as the experimenter typed it).
void AppendCell(std::string &row, std::string_view utf8)
{
    // Only a cell that holds a double quote is quoted: say "hi" becomes "say ""hi""". TABs and
    // line breaks turn into blanks even inside quotes, because either would split the cell for a
    // reader that ignores quotes.
    const bool quote = utf8.find('"') != std::string_view::npos;
    if (quote)
        row += '"';
    for (char c : utf8) {
        if (c == '\t' || c == '\r' || c == '\n')
            row += ' ';
        else if (c == '"')
            row += "\"\"";
        else
            row += c;
    }
    if (quote)
        row += '"';
}

// The bytes are Windows-1252. Those below 0x80 mean the same in UTF-8 and need no conversion;
// others do, as E9 becomes C3 A9.
void AppendText(std::string &row, std::string_view bytes)
{
    bool plain = true;
    for (char c : bytes)
        plain = plain && static_cast<unsigned char>(c) < 0x80 && c != '"';
    if (plain)
        row += bytes;
    else
        AppendCell(row, Windows1252ToUtf8(bytes));
}

// No value, an infinity and a NaN all come out as NA, so the cell keeps its place in the row.
void AppendNumber(std::string &row, std::optional<double> value)
{
    if (!value || !std::isfinite(*value)) {
        row += "NA";
        return;
    }
    // Negative zero would read back the same, but looks odd in a table.
    const double v = *value == 0 ? 0.0 : *value;
    // to_chars ignores the locale, so the point stays "." on every system. At 8 significant digits
    // a third is 0.33333333, and the longest text is a sign, 8 digits, a point and an exponent
    // such as e-308: 15 characters, so the result needs no check.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 8);
    row.append(text, result.ptr);
}

void AppendCount(std::string &row, long long n)
{
    // A 64-bit number takes at most 19 digits and a sign, so it fits.
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, n);
    row.append(text, result.ptr);
}

// Rows are gathered in one buffer and handed to the stream in large pieces.
class TableWriter
{
public:
    // The reserve goes 4096 bytes beyond the flush mark, so that a row crossing the mark seldom
    // makes the buffer grow.
    explicit TableWriter(std::ostream &out)
        : out(out)
    {
        buffer.reserve(FlushAt + 4096);
    }
    // Rows still below the flush mark reach the stream here, so its state tells the outcome only
    // once the writer is gone. A copy would write the same rows a second time, hence no copying.
    ~TableWriter() { Flush(); }
    TableWriter(const TableWriter &) = delete;
    TableWriter &operator=(const TableWriter &) = delete;

    // Cell takes UTF-8 and Text takes Windows-1252; mixing them up would garble letters beyond
    // ASCII.
    TableWriter &Cell(std::string_view utf8)
    {
        Separate();
        AppendCell(buffer, utf8);
        return *this;
    }
    TableWriter &Text(std::string_view bytes)
    {
        Separate();
        AppendText(buffer, bytes);
        return *this;
    }
    TableWriter &Number(std::optional<double> value)
    {
        Separate();
        AppendNumber(buffer, value);
        return *this;
    }
    template<typename Integer> TableWriter &Count(Integer n)
    {
        Separate();
        AppendCount(buffer, static_cast<long long>(n));
        return *this;
    }
    // The size is tested only at the end of a row, so a piece handed on here ends with a complete
    // row.
    void EndRow()
    {
        buffer += '\n';
        first = true;
        if (buffer.size() >= FlushAt)
            Flush();
    }
    void Header(std::initializer_list<std::string_view> names)
    {
        for (std::string_view name : names)
            Cell(name);
        EndRow();
    }

private:
    static constexpr std::size_t FlushAt = 1 << 16;

    // Has to run before a cell is appended; it leaves out the TAB for the first cell after EndRow.
    void Separate()
    {
        if (!first)
            buffer += '\t';
        first = false;
    }
    void Flush()
    {
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        buffer.clear();
    }

    // Held by reference, so the stream has to outlive the writer.
    std::ostream &out;
    std::string buffer;
    bool first = true;
};

} // namespace

std::string FormatNumber(std::optional<double> value)
{
    std::string text;
    AppendNumber(text, value);
    return text;
}

std::string TableText(std::string_view bytes)
{
    std::string text;
    AppendText(text, bytes);
    return text;
}

// A trial holds indices: t.subject picks a subject of data and t.word one of that subject's words.
// The analysis therefore has to come from this same data.
void WriteTrialsTable(std::ostream &out, const ResultsData &data, const Analysis &analysis)
{
    TableWriter table(out);
    table.Header({"file", "subject", "phase", "mode", "kind", "item", "word", "note", "value",
                  "date", "time", "latency", "response", "ratio", "log10_ratio", "z", "line"});
    for (const TrialResult &t : analysis.trials) {
        const SubjectRecords &s = data.subjects[t.subject];
        const JudgedWord &w = s.words[t.word];
        table.Cell(data.files[s.file]).Count(s.number).Count(w.phase).Cell(w.mode);
        table.Cell(KindName(w.kind));
        // The cell is written for practice words too; without it the later columns would move one
        // place to the left.
        if (w.kind == StimulusKind::Practice)
            table.Cell("NA");
        else
            table.Count(w.item);
        table.Text(w.word).Text(w.note).Text(w.value).Text(w.date).Text(w.time);
        table.Number(w.latency).Number(w.response).Number(t.ratio).Number(t.log10Ratio);
        table.Number(t.z).Count(w.line).EndRow();
    }
}

void WriteSubjectsTable(std::ostream &out, const ResultsData &data, const Analysis &analysis)
{
    TableWriter table(out);
    table.Header({"file",
                  "subject",
                  "runs",
                  "date",
                  "time",
                  "n_line_to_number",
                  "nonpositive_line_to_number",
                  "exponent_line_to_number",
                  "r2_line_to_number",
                  "n_number_to_line",
                  "nonpositive_number_to_line",
                  "exponent_number_to_line",
                  "r2_number_to_line",
                  "exponent_product",
                  "n_trials_phase1",
                  "nonpositive_phase1",
                  "n_trials_phase2",
                  "nonpositive_phase2",
                  "n_errors",
                  "n_pairs",
                  "crossmodal_r",
                  "complete"});
    // Subjects and summaries are matched by position, so analysis.subjects needs an entry for each
    // subject of data, in the same order.
    for (std::size_t i = 0; i < data.subjects.size(); ++i) {
        const SubjectRecords &s = data.subjects[i];
        const SubjectSummary &m = analysis.subjects[i];
        table.Cell(data.files[s.file]).Count(s.number).Count(s.runs);
        table.Text(s.firstDate).Text(s.firstTime);
        // Four cells per fit, in the order of the header's n, nonpositive, exponent and r2 names;
        // the exponent is the slope of the log-log fit.
        for (const LogLogFit *fit : {&m.lineToNumber, &m.numberToLine})
            table.Count(fit->points)
                .Count(fit->nonPositive)
                .Number(fit->slope)
                .Number(fit->rSquared);
        table.Number(m.exponentProduct);
        // Index 0 holds phase 1 and index 1 phase 2.
        table.Count(m.testTrials[0]).Count(m.nonPositiveTrials[0]);
        table.Count(m.testTrials[1]).Count(m.nonPositiveTrials[1]);
        table.Count(s.errors).Count(m.pairs).Number(m.crossModalR);
        table.Cell(m.complete ? "TRUE" : "FALSE").EndRow();
    }
}

// Each summary carries its own phase, mode, kind, item and word, so the results data is not needed
// here.
void WriteItemsTable(std::ostream &out, const Analysis &analysis)
{
    TableWriter table(out);
    table.Header({"phase", "mode", "kind", "item", "word", "n", "mean_z", "sd_z",
                  "mean_log10_ratio", "control_minus_violating"});
    for (const ItemSummary &item : analysis.items) {
        table.Count(item.phase).Cell(item.mode).Cell(KindName(item.kind)).Count(item.item);
        table.Text(item.word).Count(item.n).Number(item.meanZ).Number(item.sdZ);
        table.Number(item.meanLog10Ratio).Number(item.controlMinusViolating).EndRow();
    }
}

} // namespace companion
