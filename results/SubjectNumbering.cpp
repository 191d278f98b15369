#include "results/SubjectNumbering.h"

#include "text/FieldSplitters.h"
#include "text/NumberText.h"
#include "text/TextLines.h"

// Empty contents leave number as the caller set it, so it must be initialised beforehand. A last
// line starting with 99999999999 returns false.
bool LastSubjectNumber(std::string_view contents, std::int32_t &number)
{
    const auto lines = SplitLines(contents);
    if (lines.empty())
        return true;
    const LeadingNumber value = ReadLeadingNumber(GetFirstField(lines.back()));
    return RoundToInt32(value.value, number);
}
