#include "results/RunEnd.h"

#include "FakeStation.h"
#include "FakeSubject.h"
#include "RecordLines.h"

#include "results/RecordReader.h"

#include <gtest/gtest.h>

// The records server ends a session by the same rule that ends a run: it must end at the very
// record with which the program ended the run, neither before nor after.
TEST(RunEnd, ComesWithTheLastTrialRecordOfTheSecondPhaseAndNoOtherRecord)
{
    const struct
    {
        const char *name;
        const char *testItems, *fillers;
    } lists[] = {
        {"one filler", "", "gorp\tx\t7\r\n"},
        {"two items and a filler", "toip\ttoing\tlvog\t2.5\r\nplin\tpnin\tpn\t1\r\n",
         "vegr\tlem\t4\r\n"},
    };
    for (const auto &l : lists) {
        SCOPED_TRACE(l.name);
        FakeStation s;
        Form1 &f = *s.form;
        FakeSubject subject {s};
        s.Put("testitems.txt", l.testItems);
        s.Put("fillers.txt", l.fillers);
        f.OnLoad();
        subject.pressUntilStep(7);
        while (f.Phase == "calibrate" && f.StepNumber < 19)
            subject.enter("100", 1);
        subject.pressUntilStep(19);
        while (f.Phase == "calibrate") {
            subject.draw(2000, 1);
            subject.pressNext();
        }
        subject.pressUntilStep(-5);
        while (f.Phase == "first set of data")
            subject.enter("50", 1);
        subject.pressUntilStep(-5);
        while (f.Phase == "second set of data") {
            subject.pressNext(0.5); // no line: an error record on every trial
            subject.draw(800, 1);
            subject.pressNext();
        }
        ASSERT_EQ(f.Phase, "terminate");

        const auto lines = RecordLines(s.file("Results.txt"));
        std::int64_t counted = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto record = ReadRecord(lines[i]);
            ASSERT_TRUE(record) << lines[i];
            if (!CountsTowardsTheEnd(record->Kind(), record->phase))
                continue;
            EXPECT_EQ(EndsTheRun(counted, f.TrialCount), i + 1 == lines.size()) << lines[i];
            ++counted;
        }
        EXPECT_EQ(counted, f.TrialCount);
    }
}
