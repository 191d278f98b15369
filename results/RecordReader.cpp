#include "results/RecordReader.h"

#include "text/NumberText.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using R = FieldRendering;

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

std::optional<double> WholeInteger(std::string_view field)
{
    const std::optional<double> value = WholeNumber(field);
    std::int32_t result = 0;
    if (!value || !RoundToInt32(*value, result))
        return std::nullopt;
    return result;
}

template<std::size_t N> bool OneOf(std::string_view text, const std::string_view (&texts)[N])
{
    return std::find(std::begin(texts), std::end(texts), text) != std::end(texts);
}

// Whether a field holds what its rendering allows, as any station writes it; the value of a
// number field goes to number.
bool ReadField(const FieldLayout &layout, std::string_view text, double &number)
{
    std::optional<double> value;
    switch (layout.rendering) {
    case R::SubjectNumber:
    case R::SignSlotWhole:
        value = WholeInteger(text);
        break;
    case R::SignSlotSingle:
        // Sign-slot numbers are written with a point whatever the station's settings.
        value = WholeNumber(text);
        break;
    case R::DirectWhole:
    case R::DirectSingle:
        value = DirectNumberField(text);
        break;
    case R::Label:
    case R::TimeOfDay:
    case R::Date:
    case R::Text:
    case R::ItemValue:
        return true;
    case R::Empty:
        return text.empty();
    case R::Fixed:
        return text == layout.fixed;
    case R::Mode:
        return OneOf(text, ModeTexts);
    case R::StimulusKind:
        return OneOf(text, StimulusKindTexts);
    case R::ErrorReason:
        return OneOf(text, ErrorReasonTexts);
    }
    if (!value)
        return false;
    number = *value;
    return true;
}

} // namespace

std::int32_t RecordRead::Whole(std::size_t field) const
{
    std::int32_t result = 0;
    RoundToInt32(number[field], result);
    return result;
}

std::optional<RecordRead> ReadRecord(std::string_view line)
{
    RecordRead record;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        if (record.count == MostRecordFields)
            return std::nullopt;
        record.text[record.count++] = line.substr(start, tab - start);
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
    if (record.count < 2)
        return std::nullopt;
    record.layout = LayoutOfLabel(record.text[1], record.phase);
    if (record.layout == nullptr || record.layout->fields.size() != record.count)
        return std::nullopt;
    for (std::size_t i = 0; i < record.count; ++i)
        if (!ReadField(record.layout->fields[i], record.text[i], record.number[i]))
            return std::nullopt;
    record.subject = record.Whole(0);
    return record;
}

bool FieldWrittenAsRendered(const RecordRead &record, std::size_t field)
{
    const FieldRendering rendering = record.layout->fields[field].rendering;
    switch (rendering) {
    case R::SubjectNumber:
    case R::SignSlotWhole:
    case R::SignSlotSingle:
    case R::DirectWhole:
    case R::DirectSingle:
        return IsWrittenAsRendered(rendering, record.text[field]);
    case R::ItemValue: {
        // Field 8 says whose value it is: a filler's is held in single precision, a test item's
        // as the text of its list's value in double precision.
        const std::string_view text = record.text[field];
        if (record.text[7] == "filler")
            return IsWrittenAsRendered(R::DirectSingle, text);
        return text == PlainNumber(ReadLeadingNumber(text).value);
    }
    default:
        return true;
    }
}

std::string RenderAgain(const RecordRead &record)
{
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < record.count; ++i) {
        const FieldRendering rendering = record.layout->fields[i].rendering;
        FieldValue value = record.text[i];
        switch (rendering) {
        case R::SubjectNumber:
        case R::SignSlotWhole:
        case R::DirectWhole:
            value = record.Whole(i);
            break;
        case R::SignSlotSingle:
        case R::DirectSingle:
            value = HeldAsSingle(record.number[i]);
            break;
        case R::ItemValue: {
            const double held = ReadLeadingNumber(record.text[i]).value;
            if (record.text[7] != "filler") {
                fields.push_back(PlainNumber(held));
                continue;
            }
            value = HeldAsSingle(held);
            break;
        }
        default:
            break;
        }
        fields.push_back(RenderField(rendering, value));
    }
    std::string line = JoinRecord(fields);
    line.resize(line.size() - 2);
    return line;
}
