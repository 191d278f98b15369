// The core's reader of Results.txt, fed any file: it never fails, a line it takes as a record
// has exactly the fields of its kind with the texts the line holds and finite numbers, and the
// renderings of what it read are a fixed point: read and rendered once more, they stay the same.
// A line whose every field is written as rendered is given back byte for byte.

#include "FuzzCheck.h"

#include "results/RecordLayout.h"
#include "results/RecordReader.h"
#include "text/NumberText.h"
#include "text/TextLines.h"

#include <cmath>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string contents(reinterpret_cast<const char *>(data), size);
    for (const std::string &line : SplitLines(contents)) {
        const std::optional<RecordRead> read = ReadRecord(line);
        if (!read)
            continue;
        const std::string shown = Shown(line);
        FUZZ_CHECK(read->count == read->layout->fields.size(), shown);
        std::size_t tabs = 0;
        for (char c : line)
            tabs += c == '\t' ? 1 : 0;
        FUZZ_CHECK(tabs + 1 == read->count, shown);
        std::string joined;
        for (std::size_t i = 0; i < read->count; ++i) {
            FUZZ_CHECK(std::isfinite(read->number[i]), shown);
            joined += (i > 0 ? "\t" : "") + std::string(read->text[i]);
        }
        FUZZ_CHECK(joined == line, shown);

        bool asWritten = true;
        for (std::size_t i = 0; i < read->count; ++i)
            asWritten = asWritten && FieldWrittenAsRendered(*read, i);
        const std::string again = RenderAgain(*read);
        if (asWritten)
            FUZZ_CHECK(again == line, shown + " rendered again as " + Shown(again));
        // A number beyond single precision has no rendering that reads back: no station holds
        // one, and the record check refuses it.
        bool beyondSingle = false;
        for (std::size_t i = 0; i < read->count; ++i) {
            beyondSingle = beyondSingle || std::isinf(HeldAsSingle(read->number[i]));
            // A test item's value is held in double precision, a filler's in single.
            if (read->layout->fields[i].rendering == FieldRendering::ItemValue) {
                const double value = ReadLeadingNumber(read->text[i]).value;
                beyondSingle = beyondSingle
                    || std::isinf(read->text[7] == "filler" ? HeldAsSingle(value) : value);
            }
        }
        if (beyondSingle) {
            FUZZ_CHECK(!asWritten, shown);
            continue;
        }
        const std::optional<RecordRead> twice = ReadRecord(again);
        FUZZ_CHECK(twice.has_value() && twice->Kind() == read->Kind() && twice->phase == read->phase
                       && twice->subject == read->subject,
                   shown + " rendered again as " + Shown(again));
        FUZZ_CHECK(RenderAgain(*twice) == again, Shown(again));
        for (std::size_t i = 0; i < twice->count; ++i)
            FUZZ_CHECK(FieldWrittenAsRendered(*twice, i), Shown(again));
    }
    return 0;
}
