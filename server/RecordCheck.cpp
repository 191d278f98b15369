#include "RecordCheck.h"

#include "results/RecordLayout.h"
#include "results/RecordReader.h"
#include "results/RunEnd.h"
#include "text/NumberText.h"
#include "text/Windows1252.h"

#include <array>
#include <cmath>
#include <span>
#include <vector>

namespace server {
namespace {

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

template<std::size_t N>
std::string OneOf(std::string_view field, const std::string_view (&texts)[N])
{
    std::string listed;
    for (std::size_t i = 0; i < N; ++i) {
        if (field == texts[i])
            return {};
        listed += (i == 0           ? ""
                       : i + 1 == N ? " or "
                                    : ", ")
            + ("\"" + std::string(texts[i]) + "\"");
    }
    return "must be " + listed;
}

// Why a field does not hold what its place in the layout asks for; empty when it does.
std::string FieldProblem(const FieldLayout &layout, std::string_view field, std::int32_t subject)
{
    switch (layout.rendering) {
    case FieldRendering::SubjectNumber: {
        const std::string wanted = SignSlotText(subject);
        if (field != wanted)
            return "is " + Quoted(field) + ", not the session's subject number \"" + wanted + "\"";
        return {};
    }
    case FieldRendering::Label:
    case FieldRendering::TimeOfDay:
    case FieldRendering::Date:
    case FieldRendering::Text:
        return {};
    case FieldRendering::SignSlotSingle:
    case FieldRendering::DirectSingle:
    case FieldRendering::ItemValue:
        return IsNumber(field, false) ? std::string() : "is " + Quoted(field) + ", not a number";
    case FieldRendering::SignSlotWhole:
    case FieldRendering::DirectWhole:
        return IsNumber(field, true) ? std::string()
                                     : "is " + Quoted(field) + ", not a whole number";
    case FieldRendering::Empty:
        return field.empty() ? std::string() : "must be empty, and is " + Quoted(field);
    case FieldRendering::Fixed:
        return field == layout.fixed ? std::string()
                                     : "must be \"" + std::string(layout.fixed) + "\"";
    case FieldRendering::Mode:
        return OneOf(field, ModeTexts);
    case FieldRendering::StimulusKind:
        return OneOf(field, StimulusKindTexts);
    case FieldRendering::ErrorReason:
        return OneOf(field, ErrorReasonTexts);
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
        if (!IsDefinedInWindows1252(byte)) {
            static constexpr char Hex[] = "0123456789ABCDEF";
            return Refused("field " + std::to_string(FieldAt(record, i)) + " holds the byte 0x"
                           + Hex[byte >> 4] + Hex[byte & 15]
                           + ", which Windows-1252 does not define");
        }
    }

    const std::vector<std::string_view> fields = SplitAtTabs(record);
    int phase = 0;
    const RecordLayout *layout = fields.size() >= 2 ? LayoutOfLabel(fields[1], phase) : nullptr;
    if (layout == nullptr)
        return Refused(fields.size() < 2 ? "the record has one field; field 2 must name its kind"
                                         : "field 2 is " + Quoted(fields[1])
                               + ", which is none of the five record kinds");
    const std::string label(fields[1]);
    if (fields.size() != layout->fields.size())
        return Refused("a \"" + label + "\" record has " + std::to_string(layout->fields.size())
                       + " fields; this one has " + std::to_string(fields.size()));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string problem = FieldProblem(layout->fields[i], fields[i], subject);
        if (!problem.empty())
            return Refused("field " + std::to_string(i + 1) + " " + problem);
    }
    // The exported file is read by the same reader: what it would not take is not kept.
    if (!ReadRecord(record))
        return Refused("the record is not read back as a \"" + label + "\" record");
    return {RecordVerdict::Accepted, {}, CountsTowardsTheEnd(layout->kind, phase)};
}

} // namespace server
