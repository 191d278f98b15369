#pragma once

#include "results/RecordLayout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// One line of Results.txt taken apart by the layout of its kind. The texts point into the line.
struct RecordRead
{
    const RecordLayout *layout = nullptr;
    int phase = 0; // 1 or 2 for practice and trial records, 0 for the others
    std::int32_t subject = 0;
    std::array<std::string_view, MostRecordFields> text {};
    // The values of the number fields (0 for the others).
    std::array<double, MostRecordFields> number {};
    std::size_t count = 0;

    RecordKind Kind() const { return layout->kind; }
    // The whole number a field holds, rounded as the program rounds.
    std::int32_t Whole(std::size_t field) const;
};

// Reads a line (without its line end) as any station of any system may have written it: numbers
// with blanks around them, and the direct numbers of a station whose decimal separator is a comma
// (" 3,25 "). Empty when the line is not a record of one of the five kinds, its fields as their
// rendering asks.
std::optional<RecordRead> ReadRecord(std::string_view line);

// Whether a field of a record read holds the very text a station writes of its value: numbers
// rendered exactly as the core renders them, a filler's value as a direct number and a test
// item's as its plain number text. Texts are not looked at.
bool FieldWrittenAsRendered(const RecordRead &record, std::size_t field);

// The layout's renderings applied to the values read: the record as a station writes it. For a
// record of which every field is written as rendered, this is the line it was read from.
std::string RenderAgain(const RecordRead &record);
