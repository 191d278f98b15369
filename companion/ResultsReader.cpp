#include "ResultsReader.h"

#include "text/NumberText.h"
#include "text/TextLines.h"

#include <cmath>
#include <optional>
#include <unordered_map>

namespace companion {
namespace {

constexpr std::size_t MostFields = 12;

// The fields of a line, split at every TAB; more than a record ever has are not kept.
struct Fields
{
    std::array<std::string_view, MostFields + 1> at {};
    std::size_t count = 0;
};

Fields SplitFields(std::string_view line)
{
    Fields fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        if (fields.count < fields.at.size())
            fields.at[fields.count] = line.substr(start, tab - start);
        ++fields.count;
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

std::string_view TrimBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A field that is one number and nothing else, blanks around it aside, read by the same rules as
// the program reads numbers.
std::optional<double> WholeNumber(std::string_view field)
{
    const std::string_view text = TrimBlanks(field);
    if (text.empty())
        return std::nullopt;
    const LeadingNumber number = ReadLeadingNumber(text);
    if (number.length != text.size() || number.outOfRange || !std::isfinite(number.value))
        return std::nullopt;
    return number.value;
}

// A direct number is written in the station's own number form: a station whose decimal separator
// is a comma writes " 3,25 ". Such a field is read with the comma taken as the point.
std::optional<double> DirectNumberField(std::string_view field)
{
    if (field.find(',') == std::string_view::npos || field.find('.') != std::string_view::npos)
        return WholeNumber(field);
    std::string withPoint(field);
    const std::size_t comma = withPoint.find(',');
    if (withPoint.find(',', comma + 1) != std::string::npos)
        return std::nullopt;
    withPoint[comma] = '.';
    return WholeNumber(withPoint);
}

std::optional<std::int32_t> WholeInteger(std::string_view field)
{
    const std::optional<double> value = WholeNumber(field);
    std::int32_t result = 0;
    if (!value || !RoundToInt32(*value, result))
        return std::nullopt;
    return result;
}

bool IsMode(std::string_view text)
{
    return text == "number" || text == "line";
}

bool ParseCalibration(const Fields &f, bool lineToNumber, ParsedLine &parsed)
{
    if (f.count != 10 || f.at[6] != "real length:" || f.at[8] != "subj. length:")
        return false;
    const auto item = WholeInteger(f.at[5]);
    const auto shown = DirectNumberField(f.at[7]);
    // The number typed is written with a point whatever the station's settings; the line drawn
    // is a direct number.
    const auto response = lineToNumber ? WholeNumber(f.at[9]) : DirectNumberField(f.at[9]);
    if (!item || !shown || !response || !DirectNumberField(f.at[4]))
        return false;
    parsed.calibration.item = *item;
    parsed.calibration.shown = *shown;
    parsed.calibration.response = *response;
    return true;
}

bool ParseJudgedWord(const Fields &f, int phase, bool practice, ParsedLine &parsed)
{
    if (f.count != 12 || !IsMode(f.at[10]))
        return false;
    const auto latency = DirectNumberField(f.at[4]);
    const auto response = DirectNumberField(f.at[11]);
    if (!latency || !response)
        return false;
    JudgedWord &w = parsed.word;
    if (practice) {
        if (!f.at[5].empty() || !f.at[7].empty() || !f.at[8].empty() || !f.at[9].empty())
            return false;
        w.kind = StimulusKind::Practice;
    } else {
        const auto item = WholeInteger(f.at[5]);
        if (!item)
            return false;
        if (f.at[7] == "control stimulus")
            w.kind = StimulusKind::Control;
        else if (f.at[7] == "violating stimulus")
            w.kind = StimulusKind::Violating;
        else if (f.at[7] == "filler")
            w.kind = StimulusKind::Filler;
        else
            return false;
        w.item = *item;
        w.note = f.at[8];
        w.value = TrimBlanks(f.at[9]);
    }
    w.phase = phase;
    w.word = f.at[6];
    w.mode = f.at[10];
    w.time = f.at[2];
    w.date = f.at[3];
    w.latency = *latency;
    w.response = *response;
    return true;
}

bool ParseRecord(const Fields &f, ParsedLine &parsed)
{
    if (f.count < 2)
        return false;
    const auto subject = WholeInteger(f.at[0]);
    if (!subject)
        return false;
    parsed.subject = *subject;
    const std::string_view label = f.at[1];
    if (label == "calibration line to no.") {
        parsed.kind = LineKind::CalibrationLineToNumber;
        return ParseCalibration(f, true, parsed);
    }
    if (label == "calibration no. to line") {
        parsed.kind = LineKind::CalibrationNumberToLine;
        return ParseCalibration(f, false, parsed);
    }
    if (label == "training phase 1" || label == "training phase 2") {
        parsed.kind = LineKind::Practice;
        return ParseJudgedWord(f, label.back() == '1' ? 1 : 2, true, parsed);
    }
    if (label == "testing phase 1" || label == "testing phase 2") {
        parsed.kind = LineKind::Trial;
        return ParseJudgedWord(f, label.back() == '1' ? 1 : 2, false, parsed);
    }
    if (label == "Error") {
        parsed.kind = LineKind::Error;
        return f.count == 6;
    }
    return false;
}

constexpr std::size_t BlockSize = 1 << 20;

// Where the block that begins at start ends: right after the first line end at or behind
// start + BlockSize, a carriage return and line feed kept together; or at the end of the text.
std::size_t BlockEnd(std::string_view contents, std::size_t start)
{
    std::size_t i = start + BlockSize;
    for (; i < contents.size(); ++i) {
        if (contents[i] == '\n')
            return i + 1;
        if (contents[i] == '\r')
            return i + 1 < contents.size() && contents[i + 1] == '\n' ? i + 2 : i + 1;
    }
    return contents.size();
}

} // namespace

ParsedLine ParseResultsLine(std::string_view line)
{
    ParsedLine parsed;
    if (!ParseRecord(SplitFields(line), parsed))
        parsed.kind = LineKind::NotARecord;
    return parsed;
}

void ReadResults(std::string_view contents, const std::string &fileName, ResultsData &data)
{
    const std::size_t file = data.files.size();
    data.files.push_back(fileName);
    const bool lastLineEnded
        = !contents.empty() && (contents.back() == '\r' || contents.back() == '\n');

    std::unordered_map<std::int32_t, std::size_t> subjectIndex;
    bool havePrevious = false;
    std::int32_t previous = 0;
    std::size_t lineNumber = 0;

    // The file is split into lines a block at a time, each block ending with a line end, so that
    // a large file is never held as lines all at once.
    std::size_t blockStart = 0;
    while (blockStart < contents.size()) {
        const std::size_t blockEnd = BlockEnd(contents, blockStart);
        const std::vector<std::string> lines
            = SplitLines(contents.substr(blockStart, blockEnd - blockStart));
        const bool lastBlock = blockEnd == contents.size();
        blockStart = blockEnd;

        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string &text = lines[i];
            ++lineNumber;
            ParsedLine parsed;
            if (lastBlock && i + 1 == lines.size() && !lastLineEnded)
                parsed.kind = LineKind::TornLastLine;
            else
                parsed = ParseResultsLine(text);
            ++data.lineCounts[static_cast<std::size_t>(parsed.kind)];

            if (parsed.kind == LineKind::NotARecord || parsed.kind == LineKind::TornLastLine) {
                ++data.skippedTotal;
                if (data.skipped.size() < ListedSkippedLines)
                    data.skipped.push_back({file, lineNumber, parsed.kind, text.substr(0, 120)});
                continue;
            }

            auto [found, added] = subjectIndex.try_emplace(parsed.subject, data.subjects.size());
            if (added) {
                SubjectRecords subject;
                subject.file = file;
                subject.number = parsed.subject;
                const Fields f = SplitFields(text);
                subject.firstTime = f.at[2];
                subject.firstDate = f.at[3];
                data.subjects.push_back(std::move(subject));
            }
            SubjectRecords &subject = data.subjects[found->second];
            if (!havePrevious || previous != parsed.subject)
                ++subject.runs;
            havePrevious = true;
            previous = parsed.subject;

            parsed.calibration.line = lineNumber;
            parsed.word.line = lineNumber;
            switch (parsed.kind) {
            case LineKind::CalibrationLineToNumber:
                subject.lineToNumber.push_back(parsed.calibration);
                break;
            case LineKind::CalibrationNumberToLine:
                subject.numberToLine.push_back(parsed.calibration);
                break;
            case LineKind::Practice:
            case LineKind::Trial:
                subject.words.push_back(std::move(parsed.word));
                break;
            case LineKind::Error:
                ++subject.errors;
                break;
            case LineKind::NotARecord:
            case LineKind::TornLastLine:
                break;
            }
        }
    }
    // A large lab's file holds hundreds of thousands of words: keep no room to spare.
    for (const auto &[number, index] : subjectIndex) {
        data.subjects[index].words.shrink_to_fit();
        data.subjects[index].lineToNumber.shrink_to_fit();
        data.subjects[index].numberToLine.shrink_to_fit();
    }
}

} // namespace companion
