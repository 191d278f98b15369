#pragma once

#include "stimuli/TrialCode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The layouts of the five record kinds of Results.txt: which fields a record has, in which order,
// and how each field's value becomes text. The writers render records from these tables, the
// reader takes lines apart by them, and the records server checks what a station sends with them.

// How a field's value is written.
enum class FieldRendering {
    SubjectNumber, // a whole number, sign-slot: " 12"
    Label, // the record kind's label in field 2
    TimeOfDay, // the station's time of day, as its clock writes it
    Date, // the station's date, as its clock writes it
    Text, // a word or a note, exactly as held
    SignSlotWhole, // a whole number, sign-slot: " 7"
    SignSlotSingle, // a single-precision number, sign-slot: " .5", "-3"
    DirectWhole, // a whole number, direct: " 200 "
    DirectSingle, // a single-precision number, direct: " 3.25 "
    Empty, // nothing
    Fixed, // the field's own fixed text: "real length:"
    Mode, // "number" or "line"
    StimulusKind, // "control stimulus", "violating stimulus" or "filler"
    ItemValue, // a test item's value as text ("2.5"), a filler's as a direct number (" 4 ")
    ErrorReason, // "blank", "non-number entered" or "null line length"
};

struct FieldLayout
{
    std::string_view name;
    FieldRendering rendering;
    std::string_view fixed {}; // the text of a Fixed field
};

enum class RecordKind { CalibrationLineToNumber, CalibrationNumberToLine, Practice, Trial, Error };
inline constexpr std::size_t RecordKindCount = 5;
inline constexpr std::size_t MostRecordFields = 12;

struct RecordLayout
{
    RecordKind kind;
    // The label of field 2; practice and trial records have one for each judgement phase.
    std::array<std::string_view, 2> labels;
    std::span<const FieldLayout> fields;
};

const RecordLayout &LayoutOf(RecordKind kind);
// The layout whose label field 2 holds, and the judgement phase it names (1 or 2, 0 for the kinds
// without one); nullptr when the label is none of the record kinds'.
const RecordLayout *LayoutOfLabel(std::string_view label, int &phase);

// The texts of the small vocabularies some fields hold; the stimulus kinds in the order of
// TrialKind.
inline constexpr std::string_view StimulusKindTexts[]
    = {"control stimulus", "violating stimulus", "filler"};
std::string_view StimulusKindText(TrialKind kind);
inline constexpr std::string_view ModeTexts[] = {"number", "line"};
inline constexpr std::string_view ErrorReasonTexts[]
    = {"blank", "non-number entered", "null line length"};

// A field's value as a writer holds it: a text, a whole number or a single-precision number.
using FieldValue = std::variant<std::string_view, std::int32_t, float>;

// The fields of a record of the kind, each value rendered as the kind's table says. A value of a
// type its field cannot take is a fault of the caller and throws std::logic_error.
std::vector<std::string> RenderFields(RecordKind kind, std::initializer_list<FieldValue> values);

// The text a field of the rendering holds for the value, as every station writes it.
std::string RenderField(FieldRendering rendering, const FieldValue &value);

// A record of Results.txt: the fields joined by single TABs, then a carriage return and a line
// feed.
std::string JoinRecord(const std::vector<std::string> &fields);

// The single-precision value a station holds of a number read; beyond the largest, infinity.
float HeldAsSingle(double value);

// Whether a text is a number field exactly as a station writes it: the value it reads as,
// rendered again, gives the very same text (" 3" and not " +3 ", "  3  " or " 1e308 ").
bool IsWrittenAsRendered(FieldRendering rendering, std::string_view text);
