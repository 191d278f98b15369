#include "RecordCheck.h"

#include "ResultsReader.h"

#include "text/NumberText.h"
#include "text/Windows1252.h"

#include <array>
#include <cmath>
#include <span>
#include <vector>

namespace server {
namespace {

// What a field of a record must hold.
enum class Field {
    Subject, // the session's subject number, sign-slot
    Label, // the record kind, already matched
    Text, // anything but a line end
    Number, // one number, blanks around it aside
    WholeNumber, // one whole number
    Empty,
    RealLength, // "real length:"
    SubjLength, // "subj. length:"
    Mode, // "number" or "line"
    StimulusKind, // "control stimulus", "violating stimulus" or "filler"
    ErrorReason, // "blank", "non-number entered" or "null line length"
};

using F = Field;
constexpr std::array Calibration {F::Subject,    F::Label,       F::Text,       F::Text,
                                  F::Number,     F::WholeNumber, F::RealLength, F::Number,
                                  F::SubjLength, F::Number};
constexpr std::array Practice {F::Subject, F::Label, F::Text,  F::Text,  F::Number, F::Empty,
                               F::Text,    F::Empty, F::Empty, F::Empty, F::Mode,   F::Number};
constexpr std::array Trial {F::Subject, F::Label,       F::Text, F::Text,
                            F::Number,  F::WholeNumber, F::Text, F::StimulusKind,
                            F::Text,    F::Number,      F::Mode, F::Number};
constexpr std::array Error {F::Subject, F::Label, F::Text, F::Text, F::Number, F::ErrorReason};

struct Kind
{
    std::string_view label;
    std::span<const Field> fields;
    companion::LineKind readAs;
};

const std::array<Kind, 7> Kinds {{
    {"calibration line to no.", Calibration, companion::LineKind::CalibrationLineToNumber},
    {"calibration no. to line", Calibration, companion::LineKind::CalibrationNumberToLine},
    {"training phase 1", Practice, companion::LineKind::Practice},
    {"training phase 2", Practice, companion::LineKind::Practice},
    {"testing phase 1", Trial, companion::LineKind::Trial},
    {"testing phase 2", Trial, companion::LineKind::Trial},
    {"Error", Error, companion::LineKind::Error},
}};

std::vector<std::string_view> SplitAtTabs(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

// The field (counted from 1) that holds the byte at the given offset.
std::size_t FieldAt(std::string_view line, std::size_t offset)
{
    std::size_t field = 1;
    for (std::size_t i = 0; i < offset; ++i)
        field += line[i] == '\t' ? 1 : 0;
    return field;
}

bool IsUndefinedInWindows1252(unsigned char byte)
{
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

// A field's text as a reason may quote it: decoded for display, the start of a long one only.
std::string Quoted(std::string_view field)
{
    constexpr std::size_t Shown = 40;
    const std::string shown = Windows1252ToUtf8(field.substr(0, Shown));
    return "\"" + shown + (field.size() > Shown ? "...\"" : "\"");
}

std::string_view TrimBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool IsNumber(std::string_view field, bool whole)
{
    const std::string_view text = TrimBlanks(field);
    if (text.empty())
        return false;
    const LeadingNumber number = ReadLeadingNumber(text);
    if (number.length != text.size() || number.outOfRange || !std::isfinite(number.value))
        return false;
    std::int32_t rounded = 0;
    return !whole || (RoundToInt32(number.value, rounded) && rounded == number.value);
}

bool OneOf(std::string_view field, std::initializer_list<std::string_view> texts)
{
    for (std::string_view text : texts)
        if (field == text)
            return true;
    return false;
}

// Why a field does not hold what its place in the layout asks for; empty when it does.
std::string FieldProblem(Field expected, std::string_view field, std::int32_t subject)
{
    switch (expected) {
    case Field::Subject: {
        const std::string wanted = SignSlotText(subject);
        if (field != wanted)
            return "is " + Quoted(field) + ", not the session's subject number \"" + wanted + "\"";
        return {};
    }
    case Field::Label:
    case Field::Text:
        return {};
    case Field::Number:
        return IsNumber(field, false) ? std::string() : "is " + Quoted(field) + ", not a number";
    case Field::WholeNumber:
        return IsNumber(field, true) ? std::string()
                                     : "is " + Quoted(field) + ", not a whole number";
    case Field::Empty:
        return field.empty() ? std::string() : "must be empty, and is " + Quoted(field);
    case Field::RealLength:
        return field == "real length:" ? std::string() : "must be \"real length:\"";
    case Field::SubjLength:
        return field == "subj. length:" ? std::string() : "must be \"subj. length:\"";
    case Field::Mode:
        return OneOf(field, {"number", "line"}) ? std::string() : "must be \"number\" or \"line\"";
    case Field::StimulusKind:
        return OneOf(field, {"control stimulus", "violating stimulus", "filler"})
            ? std::string()
            : "must be \"control stimulus\", \"violating stimulus\" or \"filler\"";
    case Field::ErrorReason:
        return OneOf(field, {"blank", "non-number entered", "null line length"})
            ? std::string()
            : "must be \"blank\", \"non-number entered\" or \"null line length\"";
    }
    return {};
}

RecordCheck Refused(std::string reason)
{
    return {RecordVerdict::NotOfTheLayouts, std::move(reason), false};
}

} // namespace

RecordCheck CheckRecord(std::string_view record, std::int32_t subject)
{
    if (record.size() > MostRecordBytes)
        return {RecordVerdict::TooLarge,
                "the record is " + std::to_string(record.size()) + " bytes long; at most "
                    + std::to_string(MostRecordBytes) + " are taken",
                false};
    for (std::size_t i = 0; i < record.size(); ++i) {
        const auto byte = static_cast<unsigned char>(record[i]);
        if (byte == '\r' || byte == '\n')
            return Refused("field " + std::to_string(FieldAt(record, i))
                           + " holds a line end; a record is one line");
        if (IsUndefinedInWindows1252(byte)) {
            static constexpr char Hex[] = "0123456789ABCDEF";
            return Refused("field " + std::to_string(FieldAt(record, i)) + " holds the byte 0x"
                           + Hex[byte >> 4] + Hex[byte & 15]
                           + ", which Windows-1252 does not define");
        }
    }

    const std::vector<std::string_view> fields = SplitAtTabs(record);
    const Kind *kind = nullptr;
    if (fields.size() >= 2)
        for (const Kind &k : Kinds)
            if (k.label == fields[1])
                kind = &k;
    if (kind == nullptr)
        return Refused(fields.size() < 2 ? "the record has one field; field 2 must name its kind"
                                         : "field 2 is " + Quoted(fields[1])
                               + ", which is none of the five record kinds");
    if (fields.size() != kind->fields.size())
        return Refused("a \"" + std::string(kind->label) + "\" record has "
                       + std::to_string(kind->fields.size()) + " fields; this one has "
                       + std::to_string(fields.size()));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string problem = FieldProblem(kind->fields[i], fields[i], subject);
        if (!problem.empty())
            return Refused("field " + std::to_string(i + 1) + " " + problem);
    }
    // The companion reads the exported file: what it would not take as this kind is not kept.
    if (companion::ParseResultsLine(record).kind != kind->readAs)
        return Refused("the record is not read back as a \"" + std::string(kind->label)
                       + "\" record");
    return {RecordVerdict::Accepted, {}, kind->label == "testing phase 2"};
}

} // namespace server
