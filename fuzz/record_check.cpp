// The records server's check of what a station sends, fed any bytes: what it accepts is a record
// a station of the study could have written. The core's reader reads it back with the same
// fields, the core's renderings of the values read give it byte for byte, and the export (the
// record and its line end) is one line of Results.txt that reads back as the same record. And
// every record the core renders of a station's values is accepted.

#include "FuzzCheck.h"
#include "RecordCheck.h"

#include "results/RecordLayout.h"
#include "results/RecordReader.h"
#include "text/FieldSplitters.h"
#include "text/NumberText.h"
#include "text/TextLines.h"
#include "text/Windows1252.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t Subject = 12;

const server::StudyLists &Lists()
{
    static const server::StudyLists lists {
        {{"toip", "toing", "lvog", "2.5", 1}, {"plin", "pnin", "onset pn", "-1E-07", 2}},
        {{"gorp", "x", 1, 1}, {"feng", "", 0.5f, 2}, {"vegr", "lem", 4, 3}}};
    return lists;
}

void CheckAccepted(std::string_view record)
{
    const std::string shown = Shown(record);
    for (char ch : record) {
        const auto c = static_cast<unsigned char>(ch);
        FUZZ_CHECK(c == '\t' || (c >= 0x20 && c != 0x7F), shown);
        FUZZ_CHECK(IsDefinedInWindows1252(c), shown);
    }
    const std::optional<RecordRead> read = ReadRecord(record);
    FUZZ_CHECK(read.has_value(), shown);
    const std::vector<std::string_view> fields = SplitAtTabs(record);
    FUZZ_CHECK(read->count == fields.size(), shown);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        FUZZ_CHECK(read->text[i] == fields[i], shown);
        FUZZ_CHECK(FieldWrittenAsRendered(*read, i), shown + " field " + std::to_string(i + 1));
    }
    FUZZ_CHECK(read->subject == Subject, shown);
    FUZZ_CHECK(RenderAgain(*read) == record,
               shown + " rendered again as " + Shown(RenderAgain(*read)));

    // The export writes the record and its line end: one line, the same record.
    const std::vector<std::string> lines = SplitLines(std::string(record) + "\r\n");
    FUZZ_CHECK(lines.size() == 1 && lines[0] == record, shown);

    // A trial record names a trial of the lists, with its word, note and value.
    if (read->Kind() == RecordKind::Trial) {
        const std::int32_t n = read->Whole(5);
        const bool filler = read->text[7] == "filler";
        FUZZ_CHECK(n >= 1, shown);
        const auto i = static_cast<std::size_t>(n - 1);
        if (filler) {
            FUZZ_CHECK(i < Lists().fillers.size(), shown);
            const FillerEntry &f = Lists().fillers[i];
            FUZZ_CHECK(read->text[6] == f.word && read->text[8] == f.note
                           && read->text[9] == DirectNumber(f.value),
                       shown);
        } else {
            FUZZ_CHECK(i < Lists().testItems.size(), shown);
            const TestItemEntry &t = Lists().testItems[i];
            const bool violating = read->text[7] == "violating stimulus";
            FUZZ_CHECK(read->text[6] == (violating ? t.violating : t.control)
                           && read->text[8] == t.note && read->text[9] == t.value,
                       shown);
        }
    }
    // Without the lists, and as an import, the same record is taken too.
    FUZZ_CHECK(server::CheckRecordAsWritten(record, Subject).verdict
                   == server::RecordVerdict::Accepted,
               shown);
    FUZZ_CHECK(server::CheckImportedRecord(record).verdict == server::RecordVerdict::Accepted,
               shown);
}

// A finite single-precision value a station may hold as a latency or a response.
float StationNumber(FuzzedDataProvider &input)
{
    const float f = std::bit_cast<float>(input.ConsumeIntegral<std::uint32_t>());
    return std::isfinite(f) ? f : 1.5f;
}

// Records the core renders of values a station may hold: every one is taken.
void CheckRendered(FuzzedDataProvider &input)
{
    const float latency = StationNumber(input);
    const float response = StationNumber(input);
    const auto item = input.ConsumeIntegralInRange<std::int32_t>(1, 8);
    const std::string time = "2:05:07 PM", date = "12/20/2004";
    const std::vector<std::vector<std::string>> records {
        RenderFields(RecordKind::Trial,
                     {Subject, "testing phase 2", time, date, latency, 3, "vegr", "filler", "lem",
                      4.0f, "line", response}),
        RenderFields(RecordKind::Trial,
                     {Subject, "testing phase 1", time, date, latency, 2, "pnin",
                      "violating stimulus", "onset pn", "-1E-07", "number", response}),
        RenderFields(RecordKind::CalibrationLineToNumber,
                     {Subject, "calibration line to no.", time, date, latency, item,
                      "real length:", 200, "subj. length:", response}),
        RenderFields(RecordKind::CalibrationNumberToLine,
                     {Subject, "calibration no. to line", time, date, latency, item,
                      "real length:", 600, "subj. length:", response}),
        RenderFields(RecordKind::Practice,
                     {Subject, "training phase 1", time, date, latency, "", "psoop", "", "", "",
                      "number", response}),
    };
    for (const auto &fields : records) {
        std::string line = JoinRecord(fields);
        line.resize(line.size() - 2);
        const server::RecordCheck check = server::CheckRecord(line, Subject, Lists());
        FUZZ_CHECK(check.verdict == server::RecordVerdict::Accepted,
                   Shown(line) + ": " + check.reason);
        CheckAccepted(line);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        CheckRendered(input);
        return 0;
    }
    const std::string record = input.ConsumeRemainingBytesAsString();
    const server::RecordCheck check = server::CheckRecord(record, Subject, Lists());
    FUZZ_CHECK((check.verdict == server::RecordVerdict::Accepted) == check.reason.empty(),
               Shown(record));
    if (check.verdict == server::RecordVerdict::Accepted)
        CheckAccepted(record);
    else
        FUZZ_CHECK(check.reason.find("field") != std::string::npos
                       || check.verdict == server::RecordVerdict::TooLarge
                       || check.reason.find("read back") != std::string::npos,
                   Shown(record) + ": " + check.reason);
    return 0;
}
