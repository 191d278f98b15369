/*
 * Decides whether one tab-separated record may be kept and, if not, says in words which field is
 * at fault. The three public functions differ only in what they hand to Check: a subject number or
 * none, study lists or none. Check runs its tests from coarse to fine and returns at the first
 * failure, and later steps index fields that earlier steps have proved to exist. The helpers
 * return a problem as text, with an empty string meaning that none was found. Nothing is stored
 * between calls.
 */
#include "RecordCheck.h"

#include "results/RecordLayout.h"
#include "results/RecordReader.h"
#include "results/RunEnd.h"
#include "text/FieldSplitters.h"
#include "text/NumberText.h"
#include "text/Windows1252.h"

#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

namespace server {
namespace {

// The field (counted from 1) that holds the byte at the given offset.
std::size_t FieldAt(std::string_view line, std::size_t offset)
{
    // Only tabs before the offset count, so a tab belongs to the field it ends: in "a<TAB>b",
    // offset 1 gives field 1 and offset 2 gives field 2. The offset must not exceed the line's
    // length.
    std::size_t field = 1;
    for (std::size_t i = 0; i < offset; ++i)
        field += line[i] == '\t' ? 1 : 0;
    return field;
}

// A field's text as a reason may quote it: decoded for display, the start of a long one only.
std::string Quoted(std::string_view field)
{
    // Counted in bytes before decoding. Windows-1252 has one byte per character, so the cut can't
    // split one, though the UTF-8 result may be longer than 40 bytes.
    constexpr std::size_t Shown = 40;
    const std::string shown = Windows1252ToUtf8(field.substr(0, Shown));
    return "\"" + shown + (field.size() > Shown ? "...\"" : "\"");
}

// Strips spaces only, at both ends, and returns a view into the caller's bytes. For "  12 " the
// first non-blank is at 2 and the last at 3, which gives length 2.
std::string_view TrimBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    // An all-blank text must leave here, since substr would throw if given npos as its start.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Blanks around the number are allowed, but the number must use up all the text between them, so
// trailing characters refuse the field.
bool IsNumber(std::string_view field, bool whole)
{
    const std::string_view text = TrimBlanks(field);
    if (text.empty())
        return false;
    const LeadingNumber number = ReadLeadingNumber(text);
    if (number.length != text.size() || number.outOfRange || !std::isfinite(number.value))
        return false;
    std::int32_t rounded = 0;
    // A whole number is judged by value, not spelling: 3.0 equals its rounded 3 and passes, while
    // 3.5 differs from any integer and fails. Check tests the spelling later.
    return !whole || (RoundToInt32(number.value, rounded) && rounded == number.value);
}

// Compares exactly, without trimming. The list for the message grows while searching and is
// dropped on a match; three texts A, B and C give: must be "A", "B" or "C".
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
std::string FieldProblem(const FieldLayout &layout, std::string_view field,
                         std::optional<std::int32_t> subject)
{
    switch (layout.rendering) {
    case FieldRendering::SubjectNumber: {
        // Without a known subject, any whole number will do.
        if (!subject)
            return IsNumber(field, true) ? std::string()
                                         : "is " + Quoted(field) + ", not a subject number";
        // The comparison is on the rendered text, so the right number with different blanks is
        // refused too.
        const std::string wanted = SignSlotText(*subject);
        if (field != wanted)
            return "is " + Quoted(field) + ", not the session's subject number \"" + wanted + "\"";
        return {};
    }
    // Free text as far as this function goes; Check has already matched the label to find the
    // layout.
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

// The closing false is the flag that Check takes from CountsTowardsTheEnd for an accepted record;
// a refused one never counts.
RecordCheck Refused(std::string reason)
{
    return {RecordVerdict::NotOfTheLayouts, std::move(reason), false};
}

// Takes an unsigned byte so that the shift yields an index from 0 to 15: 0x9D gives digits 9 and
// 13, hence "0x9D".
std::string Hex(unsigned char byte)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    return std::string("0x") + Digits[byte >> 4] + Digits[byte & 15];
}

// Why a trial record does not show a trial of the study's lists; empty when it does.
std::string TrialProblem(const RecordRead &record, const StudyLists &lists)
{
    // Indexes into the record count from 0 while messages count from 1, so index 5 is field 6 and
    // index 7 is field 8.
    const std::int32_t number = record.Whole(5);
    const std::string_view kind = record.text[7];
    const bool filler = kind == "filler";
    const std::size_t count = filler ? lists.fillers.size() : lists.testItems.size();
    // Numbers run from 1 to the list's size, and an empty list refuses them all. Testing for less
    // than 1 first keeps a negative number from turning into a huge size.
    if (number < 1 || static_cast<std::size_t>(number) > count)
        return "field 6 is " + Quoted(record.text[5]) + ", but the study has "
            + std::to_string(count) + (filler ? " fillers" : " test items");
    const auto i = static_cast<std::size_t>(number - 1);
    const std::string what
        = filler ? "filler " + std::to_string(number) : "test item " + std::to_string(number);
    std::string word, note, value;
    if (filler) {
        word = lists.fillers[i].word;
        note = lists.fillers[i].note;
        // A filler's value is turned into text here because the comparison below is between exact
        // texts; a test item's value is used as it stands.
        value = DirectNumber(lists.fillers[i].value);
    } else {
        const TestItemEntry &item = lists.testItems[i];
        word = kind == "violating stimulus" ? item.violating : item.control;
        note = item.note;
        value = item.value;
    }
    // The rows refer to word, note and value rather than copying them, so those must be filled
    // first. Row order decides which mismatch is reported.
    const struct
    {
        std::size_t field;
        const std::string &wanted;
        const char *name;
    } fields[] = {{7, word,
                   filler                             ? "word"
                       : kind == "violating stimulus" ? "violating form"
                                                      : "control form"},
                  {9, note, "note"},
                  {10, value, "value"}};
    for (const auto &f : fields)
        if (record.text[f.field - 1] != f.wanted)
            return "field " + std::to_string(f.field) + " is " + Quoted(record.text[f.field - 1])
                + ", not the " + f.name + " of " + what + " of the study, " + Quoted(f.wanted);
    return {};
}

RecordCheck Check(std::string_view record, std::optional<std::int32_t> subject,
                  const StudyLists *lists)
{
    // Tested first, so that the byte-by-byte scan only runs on a record of bounded length.
    if (record.size() > MostRecordBytes)
        return {RecordVerdict::TooLarge,
                "the record is " + std::to_string(record.size()) + " bytes long; at most "
                    + std::to_string(MostRecordBytes) + " are taken",
                false};
    for (std::size_t i = 0; i < record.size(); ++i) {
        // Where plain char is signed, a byte such as 0xE9 would be negative and pass for a control
        // byte below 0x20.
        const auto byte = static_cast<unsigned char>(record[i]);
        const std::string field = "field " + std::to_string(FieldAt(record, i));
        if (byte == '\r' || byte == '\n')
            return Refused(field + " holds a line end; a record is one line");
        // A TAB parts the fields; no other control byte is ever written.
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
            return Refused(field + " holds the control byte " + Hex(byte)
                           + ", which no station writes");
        if (!IsDefinedInWindows1252(byte))
            return Refused(field + " holds the byte " + Hex(byte)
                           + ", which Windows-1252 does not define");
    }

    const std::vector<std::string_view> fields = SplitAtTabs(record);
    int phase = 0;
    // The size test guards fields[1]. LayoutOfLabel also receives phase, which is needed again for
    // the accepted result.
    const RecordLayout *layout = fields.size() >= 2 ? LayoutOfLabel(fields[1], phase) : nullptr;
    if (layout == nullptr)
        return Refused(fields.size() < 2 ? "the record has one field; field 2 must name its kind"
                                         : "field 2 is " + Quoted(fields[1])
                               + ", which is none of the five record kinds");
    const std::string label(fields[1]);
    // The loop below indexes the layout and the record with the same i, so the counts must agree
    // first.
    if (fields.size() != layout->fields.size())
        return Refused("a \"" + label + "\" record has " + std::to_string(layout->fields.size())
                       + " fields; this one has " + std::to_string(fields.size()));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string problem = FieldProblem(layout->fields[i], fields[i], subject);
        if (!problem.empty())
            return Refused("field " + std::to_string(i + 1) + " " + problem);
    }
    // The exported file is read by the same reader: what it would not take is not kept.
    const std::optional<RecordRead> read = ReadRecord(record);
    if (!read)
        return Refused("the record is not read back as a \"" + label + "\" record");
    // A number is kept only as the very text a station makes of its value.
    for (std::size_t i = 0; i < read->count; ++i)
        if (!FieldWrittenAsRendered(*read, i)) {
            // Must stay alive while the views in again are used.
            const std::string rendered = RenderAgain(*read);
            const std::vector<std::string_view> again = SplitAtTabs(rendered);
            return Refused("field " + std::to_string(i + 1) + " is " + Quoted(fields[i])
                           + ", which no station writes; its value is written " + Quoted(again[i]));
        }
    if (lists != nullptr && read->Kind() == RecordKind::Trial) {
        const std::string problem = TrialProblem(*read, *lists);
        if (!problem.empty())
            return Refused(problem);
    }
    return {RecordVerdict::Accepted, {}, CountsTowardsTheEnd(layout->kind, phase)};
}

} // namespace

// The strictest form: the subject must match, and a trial must agree with the study's lists.
RecordCheck CheckRecord(std::string_view record, std::int32_t subject, const StudyLists &lists)
{
    return Check(record, subject, &lists);
}

// Still holds the record to the given subject, but doesn't compare trials with any lists.
RecordCheck CheckRecordAsWritten(std::string_view record, std::int32_t subject)
{
    return Check(record, subject, nullptr);
}

// With neither subject nor lists, the record is judged by its layout and number spelling alone.
RecordCheck CheckImportedRecord(std::string_view record)
{
    return Check(record, std::nullopt, nullptr);
}

} // namespace server
