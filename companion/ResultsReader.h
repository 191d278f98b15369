#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace companion {

// The kinds of line Results.txt can hold, records and the rest.
enum class LineKind {
    CalibrationLineToNumber,
    CalibrationNumberToLine,
    Practice,
    Trial,
    Error,
    NotARecord,
    TornLastLine,
};
constexpr std::size_t LineKindCount = 7;

// One calibration item as the subject answered it: the value shown (a line length in line units,
// or a number) and the response (the number typed, or the line drawn in line units).
struct CalibrationAnswer
{
    std::int32_t item = 0;
    double shown = 0;
    double response = 0;
    std::size_t line = 0;
};

enum class StimulusKind { Practice, Control, Violating, Filler };

// One judged word of a judgement phase, practice or test trial.
struct JudgedWord
{
    int phase = 0; // 1 or 2
    StimulusKind kind = StimulusKind::Practice;
    std::int32_t item = 0; // 0 for a practice word
    std::string word; // as written, in the station's 8-bit code page
    std::string note;
    std::string value;
    std::string mode; // "number" or "line"
    std::string time;
    std::string date;
    double latency = 0;
    double response = 0;
    std::size_t line = 0;
};

// Everything one subject of one file left in it. A subject is told apart by the file and the
// subject number together.
struct SubjectRecords
{
    std::size_t file = 0;
    std::int32_t number = 0;
    // Stretches of the file in which the number stands without another number between: more than
    // one means two runs were given the same number (for instance after Results.txt had been
    // edited by hand) and are merged here.
    std::size_t runs = 0;
    std::string firstDate;
    std::string firstTime;
    std::vector<CalibrationAnswer> lineToNumber;
    std::vector<CalibrationAnswer> numberToLine;
    std::vector<JudgedWord> words;
    std::size_t errors = 0;
    // Records of any kind whose latency is below 0 (see ResultsData).
    std::size_t negativeLatencies = 0;
};

// A line that was counted and skipped, for the report's list of them.
struct SkippedLine
{
    std::size_t file = 0;
    std::size_t line = 0;
    LineKind kind = LineKind::NotARecord;
    std::string text; // the start of the line, as written
};

struct ResultsData
{
    std::vector<std::string> files;
    std::vector<SubjectRecords> subjects; // in the order they first appear, file by file
    // Lines of every kind, over all files.
    std::array<std::size_t, LineKindCount> lineCounts {};
    // The first skipped lines (error records are not listed, only counted).
    std::vector<SkippedLine> skipped;
    std::size_t skippedTotal = 0;
    // Records whose latency is below 0. The browser station counts a word's latency from the
    // moment its sound left the output; a press that came before that moment (the subject
    // answering the word on the screen before its sound was heard) has a negative latency. Such
    // records are read and analysed like any other, and counted here.
    std::size_t negativeLatencies = 0;
};

// The kind of one line of Results.txt and, for a record, what it holds. The line is given without
// its line end.
struct ParsedLine
{
    LineKind kind = LineKind::NotARecord;
    std::int32_t subject = 0;
    double latency = 0; // field 5 of every kind
    CalibrationAnswer calibration;
    JudgedWord word;
};
ParsedLine ParseResultsLine(std::string_view line);

// Adds the records of one file's contents to data, under the given file name. Never fails:
// error records and lines that are not records are counted and skipped. A last line without its
// line end was cut off while it was being written or copied and is skipped as torn.
void ReadResults(std::string_view contents, const std::string &fileName, ResultsData &data);

// The number of skipped lines that ResultsData lists one by one.
constexpr std::size_t ListedSkippedLines = 50;

} // namespace companion
