/*
 * Describes each kind of results record as a table of fields and turns values into record text by
 * those tables. RenderFields looks up the kind's layout, checks the number of values and passes
 * each to RenderField; JoinRecord then makes one line of the resulting texts. In the other
 * direction, LayoutOfLabel finds a layout from the label in field 2, and IsWrittenAsRendered tests
 * a number's text by reading it and rendering it again. Values are matched to fields by position
 * alone, so a change to a table's order must be made in its writer too.
 */
#include "results/RecordLayout.h"

#include "text/NumberText.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using R = FieldRendering;

constexpr FieldLayout LineToNumberFields[] = {
    {"subject number", R::SubjectNumber},
    {"record kind", R::Label},
    {"time of day", R::TimeOfDay},
    {"date", R::Date},
    {"latency", R::DirectSingle},
    {"calibration item", R::SignSlotWhole},
    {"real length label", R::Fixed, "real length:"},
    {"line shown", R::DirectWhole},
    {"subject's length label", R::Fixed, "subj. length:"},
    {"number typed", R::SignSlotSingle},
};

constexpr FieldLayout NumberToLineFields[] = {
    {"subject number", R::SubjectNumber},
    {"record kind", R::Label},
    {"time of day", R::TimeOfDay},
    {"date", R::Date},
    {"latency", R::DirectSingle},
    {"calibration item", R::SignSlotWhole},
    {"real length label", R::Fixed, "real length:"},
    {"number shown", R::DirectWhole},
    {"subject's length label", R::Fixed, "subj. length:"},
    {"line drawn", R::DirectSingle},
};

// The Empty fields keep the word, response mode and response at the same positions as in
// TrialFields.
constexpr FieldLayout PracticeFields[] = {
    {"subject number", R::SubjectNumber},
    {"record kind", R::Label},
    {"time of day", R::TimeOfDay},
    {"date", R::Date},
    {"latency", R::DirectSingle},
    {"item number", R::Empty},
    {"word", R::Text},
    {"stimulus kind", R::Empty},
    {"note", R::Empty},
    {"value", R::Empty},
    {"response mode", R::Mode},
    {"response", R::DirectSingle},
};

constexpr FieldLayout TrialFields[] = {
    {"subject number", R::SubjectNumber},
    {"record kind", R::Label},
    {"time of day", R::TimeOfDay},
    {"date", R::Date},
    {"latency", R::DirectSingle},
    {"item number", R::SignSlotWhole},
    {"word", R::Text},
    {"stimulus kind", R::StimulusKind},
    {"note", R::Text},
    {"value", R::ItemValue},
    {"response mode", R::Mode},
    {"response", R::DirectSingle},
};

constexpr FieldLayout ErrorFields[] = {
    {"subject number", R::SubjectNumber}, {"record kind", R::Label},
    {"time of day", R::TimeOfDay},        {"date", R::Date},
    {"latency", R::DirectSingle},         {"reason", R::ErrorReason},
};

// In the order of RecordKind.
const RecordLayout Layouts[RecordKindCount] = {
    {RecordKind::CalibrationLineToNumber, {"calibration line to no.", ""}, LineToNumberFields},
    {RecordKind::CalibrationNumberToLine, {"calibration no. to line", ""}, NumberToLineFields},
    {RecordKind::Practice, {"training phase 1", "training phase 2"}, PracticeFields},
    {RecordKind::Trial, {"testing phase 1", "testing phase 2"}, TrialFields},
    {RecordKind::Error, {"Error", ""}, ErrorFields},
};

[[noreturn]] void WrongValue(FieldRendering rendering)
{
    throw std::logic_error("a record field of rendering "
                           + std::to_string(static_cast<int>(rendering))
                           + " was handed a value of another type");
}

// Makes no conversion between the held types: a whole number handed to a single-precision field
// throws instead of being rendered as a float.
template<typename T> T ValueOf(FieldRendering rendering, const FieldValue &value)
{
    if (const T *held = std::get_if<T>(&value))
        return *held;
    WrongValue(rendering);
}

} // namespace

std::string_view StimulusKindText(TrialKind kind)
{
    return StimulusKindTexts[static_cast<std::size_t>(kind)];
}

// The kind is used as an index with no bounds check, so it must be one of the enumerators.
const RecordLayout &LayoutOf(RecordKind kind)
{
    return Layouts[static_cast<std::size_t>(kind)];
}

// Compares whole labels, case included. The empty second label of a single-label kind is skipped,
// so an empty field 2 matches no layout.
const RecordLayout *LayoutOfLabel(std::string_view label, int &phase)
{
    for (const RecordLayout &layout : Layouts)
        for (std::size_t i = 0; i < layout.labels.size(); ++i)
            if (!layout.labels[i].empty() && layout.labels[i] == label) {
                // A second label marks a kind with phases: "testing phase 2" is found at i = 1 and
                // gives 2, while "Error" has no second label and gives 0.
                phase = layout.labels[1].empty() ? 0 : static_cast<int>(i) + 1;
                return &layout;
            }
    phase = 0;
    return nullptr;
}

std::string RenderField(FieldRendering rendering, const FieldValue &value)
{
    switch (rendering) {
    case R::SubjectNumber:
    case R::SignSlotWhole:
        return SignSlotText(ValueOf<std::int32_t>(rendering, value));
    case R::SignSlotSingle:
        return SignSlotText(ValueOf<float>(rendering, value));
    case R::DirectWhole:
        return DirectNumber(ValueOf<std::int32_t>(rendering, value));
    case R::DirectSingle:
        return DirectNumber(ValueOf<float>(rendering, value));
    case R::ItemValue:
        // The held type decides the form: a float 4 becomes " 4 ", a text "2.5" is copied
        // unchanged, and a whole number throws.
        if (const float *filler = std::get_if<float>(&value))
            return DirectNumber(*filler);
        return std::string(ValueOf<std::string_view>(rendering, value));
    // These texts are copied as handed in. Fixed and Empty fields are not filled from the table,
    // so the writer has to pass the exact fixed text or "", which ReadField later compares.
    case R::Label:
    case R::TimeOfDay:
    case R::Date:
    case R::Text:
    case R::Empty:
    case R::Fixed:
    case R::Mode:
    case R::StimulusKind:
    case R::ErrorReason:
        return std::string(ValueOf<std::string_view>(rendering, value));
    }
    WrongValue(rendering);
}

std::vector<std::string> RenderFields(RecordKind kind, std::initializer_list<FieldValue> values)
{
    const RecordLayout &layout = LayoutOf(kind);
    // Checked before the loop, which indexes the table by position: an extra value would read past
    // its end, and a missing one would give a record that ReadRecord rejects.
    if (values.size() != layout.fields.size())
        throw std::logic_error("a record of kind " + std::string(layout.labels[0]) + " has "
                               + std::to_string(layout.fields.size()) + " fields, not "
                               + std::to_string(values.size()));
    std::vector<std::string> fields;
    fields.reserve(values.size());
    std::size_t i = 0;
    for (const FieldValue &value : values)
        fields.push_back(RenderField(layout.fields[i++].rendering, value));
    return fields;
}

float HeldAsSingle(double value)
{
    constexpr auto largest = static_cast<double>(std::numeric_limits<float>::max());
    // Casting a double beyond float's range is undefined behaviour, so 1e308 becomes infinity here
    // and never reaches the cast. A NaN fails the comparison and is cast as it is.
    if (std::fabs(value) > largest)
        return value < 0 ? -std::numeric_limits<float>::infinity()
                         : std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// Nothing is escaped, so a field must not contain a TAB, at which ReadRecord would split it.
// RenderAgain relies on the line end being exactly two characters.
std::string JoinRecord(const std::vector<std::string> &fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += '\t';
        line += fields[i];
    }
    line += "\r\n";
    return line;
}

bool IsWrittenAsRendered(FieldRendering rendering, std::string_view text)
{
    // The reading is lenient about leading blanks, a plus sign and trailing text; the comparisons
    // below are what reject them. "  3  " reads as 3, but a direct whole number renders as " 3 ".
    const LeadingNumber number = ReadLeadingNumber(text);
    if (number.length == 0 || number.outOfRange)
        return false;
    std::int32_t whole = 0;
    // Keeps fractions out of whole-number fields: 2.5 rounds to 2, which differs from 2.5. "-0"
    // passes this test but renders as " 0", so it fails the text comparison.
    const bool isWhole = RoundToInt32(number.value, whole) && whole == number.value;
    switch (rendering) {
    case R::SubjectNumber:
    case R::SignSlotWhole:
        return isWhole && text == SignSlotText(whole);
    case R::DirectWhole:
        return isWhole && text == DirectNumber(whole);
    case R::SignSlotSingle:
        return text == SignSlotText(HeldAsSingle(number.value));
    case R::DirectSingle:
        return text == DirectNumber(HeldAsSingle(number.value));
    default:
        return false;
    }
}
