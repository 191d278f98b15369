/*
 * Turns the raw text of results files into records grouped by subject. ReadResults cuts the text
 * into blocks and the blocks into lines, has ParseResultsLine sort each line by kind and copy its
 * fields, then files the outcome under its subject or counts it as skipped. Repeated calls on the
 * same ResultsData add to it. The lookup from subject number to record lasts for one call, so the
 * same number in two files gives two subjects.
 */
#include "ResultsReader.h"

#include "results/RecordReader.h"
#include "text/TextLines.h"

#include <cmath>
#include <optional>
#include <unordered_map>

namespace companion {
namespace {

// Any text other than the two exact matches counts as a filler. Practice is never returned, since
// only test trials are looked up here.
StimulusKind StimulusKindOf(std::string_view text)
{
    if (text == "control stimulus")
        return StimulusKind::Control;
    if (text == "violating stimulus")
        return StimulusKind::Violating;
    return StimulusKind::Filler;
}

// Strips spaces only; tabs stay. The result is a view into text, so it must be used or copied
// while text lives. For "  7 " both searches find position 2, which gives "7".
std::string_view TrimBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

constexpr std::size_t BlockSize = 1 << 20;

// Where the block that begins at start ends: right after the first line end at or behind
// start + BlockSize, a carriage return and line feed kept together; or at the end of the text.
std::size_t BlockEnd(std::string_view contents, std::size_t start)
{
    // Near the end of the text this can lie beyond it; the loop is then not entered and the rest
    // becomes the last block.
    std::size_t i = start + BlockSize;
    for (; i < contents.size(); ++i) {
        if (contents[i] == '\n')
            return i + 1;
        // Cutting between the two characters would leave the line feed at the head of the next
        // block, where it could pass for an empty line and shift the line numbers.
        if (contents[i] == '\r')
            return i + 1 < contents.size() && contents[i + 1] == '\n' ? i + 2 : i + 1;
    }
    return contents.size();
}

} // namespace

ParsedLine ParseResultsLine(std::string_view line)
{
    ParsedLine parsed;
    const std::optional<RecordRead> record = ReadRecord(line);
    if (!record)
        return parsed;
    // Indexes count from 0, so number[4] is field 5. Subject and latency are taken for error
    // records too, which lets the caller count these under their subject.
    parsed.subject = record->subject;
    parsed.latency = record->number[4];
    switch (record->Kind()) {
    case RecordKind::CalibrationLineToNumber:
    case RecordKind::CalibrationNumberToLine:
        parsed.kind = record->Kind() == RecordKind::CalibrationLineToNumber
            ? LineKind::CalibrationLineToNumber
            : LineKind::CalibrationNumberToLine;
        parsed.calibration.item = record->Whole(5);
        parsed.calibration.shown = record->number[7];
        parsed.calibration.response = record->number[9];
        break;
    case RecordKind::Practice:
    case RecordKind::Trial: {
        parsed.kind = record->Kind() == RecordKind::Practice ? LineKind::Practice : LineKind::Trial;
        JudgedWord &w = parsed.word;
        // A practice word keeps the defaults of JudgedWord here: kind Practice, item 0, and an
        // empty note and value.
        if (record->Kind() == RecordKind::Trial) {
            w.kind = StimulusKindOf(record->text[7]);
            w.item = record->Whole(5);
            w.note = record->text[8];
            w.value = TrimBlanks(record->text[9]);
        }
        w.phase = record->phase;
        w.word = record->text[6];
        w.mode = record->text[10];
        w.time = record->text[2];
        w.date = record->text[3];
        w.latency = record->number[4];
        w.response = record->number[11];
        break;
    }
    case RecordKind::Error:
        parsed.kind = LineKind::Error;
        break;
    }
    return parsed;
}

void ReadResults(std::string_view contents, const std::string &fileName, ResultsData &data)
{
    const std::size_t file = data.files.size();
    data.files.push_back(fileName);
    const bool lastLineEnded
        = !contents.empty() && (contents.back() == '\r' || contents.back() == '\n');

    // Holds positions in data.subjects, not pointers, because push_back may move the records.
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
            // Even a line that would parse is refused here: a latency of 1250 cut off after two
            // digits would still read as 12.
            if (lastBlock && i + 1 == lines.size() && !lastLineEnded)
                parsed.kind = LineKind::TornLastLine;
            else
                parsed = ParseResultsLine(text);
            ++data.lineCounts[static_cast<std::size_t>(parsed.kind)];

            if (parsed.kind == LineKind::NotARecord || parsed.kind == LineKind::TornLastLine) {
                ++data.skippedTotal;
                if (data.skipped.size() < ListedSkippedLines)
                    data.skipped.push_back({file, lineNumber, parsed.kind, text.substr(0, 120)});
                // The previous number is left as it was, so a skipped line between two records of
                // one subject does not start a new run.
                continue;
            }

            auto [found, added] = subjectIndex.try_emplace(parsed.subject, data.subjects.size());
            if (added) {
                SubjectRecords subject;
                subject.file = file;
                subject.number = parsed.subject;
                // ParsedLine carries time and date for words only, so the line is read again. The
                // optional holds a record, since lines that ReadRecord refuses were skipped above.
                const std::optional<RecordRead> record = ReadRecord(text);
                subject.firstTime = record->text[2];
                subject.firstDate = record->text[3];
                data.subjects.push_back(std::move(subject));
            }
            SubjectRecords &subject = data.subjects[found->second];
            // The numbers 4, 4, 7, 4 give subject 4 two runs and subject 7 one. Error records take
            // part in this as well.
            if (!havePrevious || previous != parsed.subject)
                ++subject.runs;
            havePrevious = true;
            previous = parsed.subject;

            if (parsed.latency < 0) {
                ++subject.negativeLatencies;
                ++data.negativeLatencies;
            }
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
        // The map names just the subjects added by this call, so those of earlier files are not
        // gone through again.
        data.subjects[index].words.shrink_to_fit();
        data.subjects[index].lineToNumber.shrink_to_fit();
        data.subjects[index].numberToLine.shrink_to_fit();
    }
}

} // namespace companion
