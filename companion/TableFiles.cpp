#include "TableFiles.h"

#include "stimuli/Windows1252.h"

#include <cmath>
#include <cstdio>

namespace companion {
namespace {

// A cell that already is UTF-8 (a file name as the experimenter typed it).
std::string Cell(std::string_view utf8)
{
    std::string cell;
    cell.reserve(utf8.size());
    bool quote = false;
    for (char c : utf8) {
        if (c == '\t' || c == '\r' || c == '\n') {
            cell += ' ';
        } else if (c == '"') {
            cell += "\"\"";
            quote = true;
        } else {
            cell += c;
        }
    }
    return quote ? "\"" + cell + "\"" : cell;
}

std::string Count(std::size_t n)
{
    return std::to_string(n);
}

std::string Optional(const std::optional<double> &value)
{
    return FormatNumber(value);
}

void Row(std::ostream &out, std::initializer_list<std::string_view> cells)
{
    bool first = true;
    for (std::string_view cell : cells) {
        if (!first)
            out.put('\t');
        first = false;
        out.write(cell.data(), static_cast<std::streamsize>(cell.size()));
    }
    out.put('\n');
}

} // namespace

std::string FormatNumber(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return "NA";
    // Negative zero would read back the same, but looks odd in a table.
    const double v = *value == 0 ? 0.0 : *value;
    char text[32];
    std::snprintf(text, sizeof text, "%.8g", v);
    return text;
}

std::string TableText(std::string_view bytes)
{
    bool plain = true;
    for (char c : bytes)
        plain = plain && static_cast<unsigned char>(c) < 0x80 && c != '"';
    if (plain)
        return std::string(bytes);
    return Cell(Windows1252ToUtf8(bytes));
}

void WriteTrialsTable(std::ostream &out, const ResultsData &data, const Analysis &analysis)
{
    Row(out,
        {"file", "subject", "phase", "mode", "kind", "item", "word", "note", "value", "date",
         "time", "latency", "response", "ratio", "log10_ratio", "z", "line"});
    std::vector<std::string> files;
    for (const std::string &f : data.files)
        files.push_back(Cell(f));
    for (const TrialResult &t : analysis.trials) {
        const SubjectRecords &s = data.subjects[t.subject];
        const JudgedWord &w = s.words[t.word];
        const bool practice = w.kind == StimulusKind::Practice;
        Row(out,
            {files[s.file], std::to_string(s.number), std::to_string(w.phase), w.mode,
             KindName(w.kind), practice ? "NA" : std::to_string(w.item), TableText(w.word),
             TableText(w.note), TableText(w.value), TableText(w.date), TableText(w.time),
             FormatNumber(w.latency), FormatNumber(w.response), FormatNumber(t.ratio),
             Optional(t.log10Ratio), Optional(t.z), Count(w.line)});
    }
}

void WriteSubjectsTable(std::ostream &out, const ResultsData &data, const Analysis &analysis)
{
    Row(out,
        {"file",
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
         "crossmodal_r"});
    for (std::size_t i = 0; i < data.subjects.size(); ++i) {
        const SubjectRecords &s = data.subjects[i];
        const SubjectSummary &m = analysis.subjects[i];
        Row(out,
            {Cell(data.files[s.file]),
             std::to_string(s.number),
             Count(s.runs),
             TableText(s.firstDate),
             TableText(s.firstTime),
             Count(m.lineToNumber.points),
             Count(m.lineToNumber.nonPositive),
             Optional(m.lineToNumber.slope),
             Optional(m.lineToNumber.rSquared),
             Count(m.numberToLine.points),
             Count(m.numberToLine.nonPositive),
             Optional(m.numberToLine.slope),
             Optional(m.numberToLine.rSquared),
             Optional(m.exponentProduct),
             Count(m.testTrials[0]),
             Count(m.nonPositiveTrials[0]),
             Count(m.testTrials[1]),
             Count(m.nonPositiveTrials[1]),
             Count(s.errors),
             Count(m.pairs),
             Optional(m.crossModalR)});
    }
}

void WriteItemsTable(std::ostream &out, const Analysis &analysis)
{
    Row(out,
        {"phase", "mode", "kind", "item", "word", "n", "mean_z", "sd_z", "mean_log10_ratio",
         "control_minus_violating"});
    for (const ItemSummary &item : analysis.items)
        Row(out,
            {std::to_string(item.phase), item.mode, KindName(item.kind), std::to_string(item.item),
             TableText(item.word), Count(item.n), Optional(item.meanZ), Optional(item.sdZ),
             Optional(item.meanLog10Ratio), Optional(item.controlMinusViolating)});
}

} // namespace companion
