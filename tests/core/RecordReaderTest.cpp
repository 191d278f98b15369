/*
 * Checks that result lines can be parsed back into fields and rendered to the same text. The first
 * test plays a complete session, with calibration, one rejected answer and both data phases, and
 * sends each line of the resulting file through ReadRecord, the per-field check and RenderAgain.
 * The other two mark the limits on hand-written input: ReadRecord is strict about kinds, labels
 * and field counts but lenient about how a number is spelled, while IsWrittenAsRendered insists on
 * the exact rendered spelling.
 */
#include "results/RecordReader.h"

#include "FakeStation.h"
#include "FakeSubject.h"
#include "RecordLines.h"

#include "results/RecordLayout.h"

#include <gtest/gtest.h>
#include <string>

// The record layouts are one table per kind: the writers render by it and the reader reads by it,
// so whatever a run writes is read back field for field and rendered again byte for byte.

TEST(RecordReader, EveryRecordOfAWholeRunIsReadByItsLayoutAndRenderedAgainAsWritten)
{
    FakeStation s;
    Form1 &f = *s.form;
    FakeSubject subject {s};
    // Two items in two forms each plus one filler make the five trials asserted below. The blank
    // inside "onset pn" and the spellings 2.50 and -1e-7 have to survive the round trip.
    s.Put("testitems.txt", "toip\ttoing\tlvog\t2.50\r\nplin\tpnin\tonset pn\t-1e-7\r\n");
    s.Put("fillers.txt", "vegr\tlem\t4.125\r\n");
    f.OnLoad();
    ASSERT_EQ(f.TrialCount, 5);

    // Typed numbers of every shape a rendering has to get right.
    const char *typed[] = {"0.5", "-3", "1e20", "100", "2.75", "7", "1234567.8", ".001"};
    subject.pressUntilStep(7);
    for (const char *number : typed)
        subject.enter(number, 1.5);
    subject.pressUntilStep(19);
    for (int i = 0; i < 8; ++i) {
        // Lengths run from 1 to 260; the + 1 keeps the first from being 0, which would be rejected
        // as a null line.
        subject.draw(static_cast<float>(37 * i + 1), 0.25);
        subject.pressNext(0.5);
    }
    subject.pressUntilStep(-5);
    subject.enter("", 0.5); // an error record
    while (f.Phase == "first set of data")
        subject.enter("42.5", 1);
    subject.pressUntilStep(-5);
    while (f.Phase == "second set of data") {
        subject.draw(333, 0.75);
        subject.pressNext(0.125);
    }
    ASSERT_EQ(f.Phase, "terminate");

    std::size_t counts[RecordKindCount] {};
    for (const std::string &line : RecordLines(s.file("Results.txt"))) {
        SCOPED_TRACE(line);
        const std::optional<RecordRead> record = ReadRecord(line);
        ASSERT_TRUE(record);
        // No earlier Results.txt was put on the station, so numbering starts at 1.
        EXPECT_EQ(record->subject, 1);
        for (std::size_t i = 0; i < record->count; ++i)
            EXPECT_TRUE(FieldWrittenAsRendered(*record, i)) << "field " << i + 1;
        EXPECT_EQ(RenderAgain(*record), line);
        ++counts[static_cast<std::size_t>(record->Kind())];
    }
    EXPECT_EQ(counts[static_cast<std::size_t>(RecordKind::CalibrationLineToNumber)], 8u);
    EXPECT_EQ(counts[static_cast<std::size_t>(RecordKind::CalibrationNumberToLine)], 8u);
    EXPECT_EQ(counts[static_cast<std::size_t>(RecordKind::Practice)], 8u);
    // The five trials are run in both data phases. The rejected empty answer counts as the one
    // error record and not as practice or trial.
    EXPECT_EQ(counts[static_cast<std::size_t>(RecordKind::Trial)], 10u);
    EXPECT_EQ(counts[static_cast<std::size_t>(RecordKind::Error)], 1u);
}

// Tolerated are a decimal comma and missing or extra blanks around a number. A wrong field count,
// an unlisted kind or reason, a changed label or text in a field that must be empty makes the
// whole line no record.
TEST(RecordReader, TakesRecordsAsAnyStationWritesThemAndNothingElse)
{
    const std::string stamp = "\t2:05:07 PM\t12/20/2004\t";
    const struct
    {
        const char *name;
        std::string line;
        bool isRecord;
    } cases[] = {
        {"a trial",
         " 12\ttesting phase 2" + stamp + " 1.5 \t 3\tvegr\tfiller\tlem\t 4 \tline\t 87.5 ", true},
        {"a station with a decimal comma",
         " 12\ttesting phase 1" + stamp
             + " 3,25 \t 7\ttoing\tviolating stimulus\tlvog\t2,5\tnumber\t 0,5 ",
         true},
        {"blanks around a number", "  12 \tError" + stamp + "1.25\tblank", true},
        {"a negative latency", " 12\tError" + stamp + "-0.042 \tblank", true},
        {"a field too many", " 12\tError" + stamp + " 1 \tblank\t", false},
        {"a field too few", " 12\tError" + stamp + " 1 ", false},
        {"an unknown kind", " 12\ttesting phase 3" + stamp + " 1 \tblank", false},
        {"an error reason no station writes", " 12\tError" + stamp + " 1 \tbored", false},
        {"letters in a number", " 12\tError" + stamp + " 1x \tblank", false},
        {"a practice record with a note",
         " 12\ttraining phase 1" + stamp + " 2.75 \t\tpsoop\t\tnote\t\tnumber\t 60 ", false},
        {"a calibration label changed",
         " 12\tcalibration line to no." + stamp + " 4.5 \t 1\treal:\t 200 \tsubj. length:\t 180",
         false},
        {"no subject number", "x\tError" + stamp + " 1 \tblank", false},
        {"a blank line", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadRecord(c.line).has_value(), c.isRecord);
    }
}

// Sign-slot forms start with a blank or a minus and end without a blank; direct forms add a blank
// at the end. The Single variants also differ below 1: " .5" in the sign slot, " 0.5 " direct. The
// text must equal what its value renders to: 3.2500001 becomes 3.25 in single precision, so "
// 3.2500001 " is refused, and 1e308 exceeds the range of a Single.
TEST(RecordRendering, ANumberIsTakenOnlyAsTheTextTheCoreRendersOfItsValue)
{
    using R = FieldRendering;
    const struct
    {
        R rendering;
        const char *text;
        bool asWritten;
    } cases[] = {
        {R::SignSlotWhole, " 3", true},          {R::SignSlotWhole, "-3", true},
        {R::SignSlotWhole, " +3", false},        {R::SignSlotWhole, "  3", false},
        {R::SignSlotWhole, "3", false},          {R::SignSlotWhole, " 3 ", false},
        {R::SignSlotWhole, " 3.0", false},       {R::SignSlotWhole, " 03", false},
        {R::DirectWhole, " 200 ", true},         {R::DirectWhole, " 200", false},
        {R::SignSlotSingle, " .5", true},        {R::SignSlotSingle, " 0.5", false},
        {R::SignSlotSingle, " 1E+20", true},     {R::SignSlotSingle, " 1e20", false},
        {R::DirectSingle, " 3.25 ", true},       {R::DirectSingle, "-0.003 ", true},
        {R::DirectSingle, " 0.5 ", true},        {R::DirectSingle, " .5 ", false},
        {R::DirectSingle, " +3 ", false},        {R::DirectSingle, "  3  ", false},
        {R::DirectSingle, " 3", false},          {R::DirectSingle, " 3.250 ", false},
        {R::DirectSingle, " 3.2500001 ", false}, {R::DirectSingle, " 1e308 ", false},
        {R::DirectSingle, " 1e999 ", false},     {R::DirectSingle, " 1.#INF ", false},
        {R::DirectSingle, " 3,25 ", false},      {R::DirectSingle, "", false},
        {R::DirectSingle, " -0 ", false},
    };
    for (const auto &c : cases) {
        // The quotes make leading and trailing blanks visible in a failure message.
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(IsWrittenAsRendered(c.rendering, c.text), c.asWritten);
    }
}
