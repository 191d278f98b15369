#include "stimuli/TrialOrder.h"

#include "FakeStation.h"
#include "FakeSubject.h"
#include "ListLines.h"

#include "control/RandomSource.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

// The shuffled order of the trials that both judgement phases present.

namespace {
std::vector<std::int32_t> CodesOf(int testItems, int fillers)
{
    std::vector<std::int32_t> codes;
    for (int n = 1; n <= testItems; ++n)
        codes.push_back(n);
    for (int n = 1; n <= testItems; ++n)
        codes.push_back(1000 + n);
    for (int m = 1; m <= fillers; ++m)
        codes.push_back(3000 + m);
    return codes;
}

std::vector<std::int32_t> OrderOf(const Form1 &f)
{
    return {f.TrialOrder.begin() + 1, f.TrialOrder.begin() + 1 + f.TrialCount};
}

// Reads the lists on a fresh station whose generator starts from this seed.
struct SeededStation
{
    SeededStation(std::uint64_t seed, int testItems, int fillers)
    {
        s.random.state = seed;
        s.Put("testitems.txt", ListLines(testItems, "c", "\tv\tnote\t1"));
        s.Put("fillers.txt", ListLines(fillers, "f", "\tnote\t2"));
        s.form->ReadWordList();
    }
    FakeStation s;
};

// Gives the values it was handed, over and over.
struct ScriptedRandom : RandomSource
{
    explicit ScriptedRandom(std::vector<double> v)
        : values(std::move(v))
    {
    }
    void SeedFromTimer() override { }
    double Next() override { return values[draws++ % values.size()]; }
    std::vector<double> values;
    std::size_t draws = 0;
};
} // namespace

TEST(TrialOrder, HoldsEveryCodeOnceAndNeverTheTwoFormsOfAnItemSideBySide)
{
    std::set<std::vector<std::int32_t>> orders;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        SeededStation station(seed, 20, 20);
        const Form1 &f = *station.s.form;
        ASSERT_EQ(f.TrialCount, 60);
        EXPECT_EQ(station.s.random.seeded, 1) << "seeded once, from the timer";
        const auto order = OrderOf(f);
        auto sorted = order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, CodesOf(20, 20));
        for (std::size_t i = 0; i + 1 < order.size(); ++i)
            EXPECT_NE(std::abs(order[i] - order[i + 1]), 1000)
                << "positions " << i + 1 << ", " << i + 2;
        EXPECT_EQ(f.TrialOrder[0], 0);
        EXPECT_EQ(f.TrialOrder[61], 0);
        orders.insert(order);
    }
    // The orders are shuffled, not one order over and over.
    EXPECT_GE(orders.size(), 195u);
}

TEST(TrialOrder, SmallListsGetEveryOrderTheyAllowAndNoOther)
{
    const struct
    {
        const char *name;
        int testItems, fillers;
    } cases[] = {{"one item and one filler", 1, 1},
                 {"no item, one filler", 0, 1},
                 {"no item, two fillers", 0, 2},
                 {"two items, no filler", 2, 0},
                 {"two items and one filler", 2, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every arrangement in which no control form k stands next to its violating form 1000 + k.
        std::set<std::vector<std::int32_t>> allowed;
        auto codes = CodesOf(c.testItems, c.fillers);
        std::sort(codes.begin(), codes.end());
        do {
            bool apart = true;
            for (std::size_t i = 0; i + 1 < codes.size(); ++i)
                apart = apart && codes[i] + 1000 != codes[i + 1] && codes[i + 1] + 1000 != codes[i];
            if (apart)
                allowed.insert(codes);
        } while (std::next_permutation(codes.begin(), codes.end()));

        std::set<std::vector<std::int32_t>> seen;
        for (std::uint64_t seed = 1; seed <= 300; ++seed) {
            SeededStation station(seed, c.testItems, c.fillers);
            const auto order = OrderOf(*station.s.form);
            EXPECT_EQ(allowed.count(order), 1u) << "seed " << seed;
            seen.insert(order);
        }
        EXPECT_EQ(seen, allowed);
    }
    // With one item and one filler, the filler always stands between the two forms.
    const std::set<std::vector<std::int32_t>> between {{1, 3001, 1001}, {1001, 3001, 1}};
    for (std::uint64_t seed = 1; seed <= 50; ++seed)
        EXPECT_EQ(between.count(OrderOf(*SeededStation(seed, 1, 1).s.form)), 1u);
}

TEST(TrialOrder, TheTwoFormsOfOneItemMayNotStandSideBySide)
{
    const struct
    {
        const char *name;
        std::vector<std::int32_t> order;
        bool apart;
    } cases[] = {
        {"5 then 1005", {5, 1005}, false},
        {"1005 then 5", {1005, 5}, false},
        {"5 then 1006", {5, 1006}, true},
        {"1006 then 5", {1006, 5}, true},
        {"the pair at the end", {3001, 2, 5, 1005}, false},
        {"the pair at the start", {5, 1005, 2, 3001}, false},
        {"forms of one item apart", {5, 3001, 1005}, true},
        {"a filler and a test item", {3001, 1, 2001}, true},
        {"fillers and items side by side", {1, 2, 3001, 3002, 1001, 1002}, true},
        {"no trial", {}, true},
        {"one trial", {7}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::int32_t, 151> order {};
        std::copy(c.order.begin(), c.order.end(), order.begin() + 1);
        EXPECT_EQ(FormsStandApart(order, static_cast<int>(c.order.size())), c.apart);
    }
    // Only positions 1 to the trial count are looked at.
    std::array<std::int32_t, 151> order {};
    order[0] = 1001;
    order[1] = 1;
    order[2] = 3001;
    order[3] = 1003;
    order[4] = 3;
    EXPECT_TRUE(FormsStandApart(order, 3));
}

TEST(TrialOrder, AShufflePassDrawsTwentyThousandPositionsWithinTheTrials)
{
    // Values at the ends of the generator's range still pick positions 1 to the trial count.
    ScriptedRandom random({0.0, 0.999999999999, 0.5, 0.25});
    std::array<std::int32_t, 151> order {};
    FillInCodeOrder(order, 2, 1);
    order[6] = 77;
    ShufflePass(order, 5, random);
    EXPECT_EQ(random.draws, 20000u);
    std::vector<std::int32_t> shuffled(order.begin() + 1, order.begin() + 6);
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, CodesOf(2, 1));
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[6], 77);
}

TEST(TrialOrder, FillsInCodeOrderBeforeTheShuffle)
{
    std::array<std::int32_t, 151> order {};
    FillInCodeOrder(order, 3, 2);
    const std::vector<std::int32_t> filled(order.begin(), order.begin() + 9);
    EXPECT_EQ(filled, (std::vector<std::int32_t> {0, 1, 2, 3, 1001, 1002, 1003, 3001, 3002}));
}

TEST(TrialOrder, TheWordOfAStepComesFromItsCode)
{
    FakeStation s;
    s.Put("testitems.txt", ListLines(7, "c", "\tv\tnote\t1"));
    s.Put("fillers.txt", ListLines(3, "f", "\tnote\t2"));
    Form1 &f = *s.form;
    f.ReadWordList();
    f.TestWord[7][2] = "toing";
    const struct
    {
        std::int32_t code;
        const char *word;
    } cases[] = {{1007, "toing"}, {3002, "f2"}, {7, "c7"}, {1001, "v"}, {3003, "f3"}, {1, "c1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        f.StepNumber = 4;
        f.TrialOrder[4] = c.code;
        EXPECT_EQ(f.NextBlickWord(), c.word);
    }
}

// Both judgement phases present the trials in the one order drawn at start-up.
TEST(TrialOrder, BothPhasesPresentTheSameOrder)
{
    FakeStation s;
    s.random.state = 17;
    s.Put("testitems.txt", ListLines(4, "c", "\tv\tnote\t1"));
    s.Put("fillers.txt", ListLines(3, "f", "\tnote\t2"));
    Form1 &f = *s.form;
    FakeSubject subject(s);
    f.OnLoad();
    ASSERT_EQ(f.TrialCount, 11);
    const auto drawn = OrderOf(f);

    // Calibration, then the first phase's practice in numbers.
    subject.pressUntilStep(7);
    for (int i = 0; i < 8; ++i)
        subject.enter("100", 1);
    subject.pressUntilStep(19);
    for (int i = 0; i < 8; ++i) {
        subject.draw(2000, 1);
        subject.pressNext();
    }
    ASSERT_EQ(f.Phase, "first set of data");
    subject.pressUntilStep(-5);
    for (int i = 0; i < 4; ++i)
        subject.enter("50", 1);
    subject.pressNext();
    subject.pressNext();
    std::vector<std::string> first;
    for (int k = 1; k <= f.TrialCount; ++k) {
        first.push_back(s.lblPresentWord.shown);
        subject.enter("70", 1);
    }
    ASSERT_EQ(f.Phase, "second set of data");
    subject.pressNext();
    subject.pressUntilStep(-5);
    for (int i = 0; i < 4; ++i) {
        subject.draw(500, 1);
        subject.pressNext();
    }
    subject.pressNext();
    subject.pressNext();
    std::vector<std::string> second;
    for (int k = 1; k <= f.TrialCount; ++k) {
        second.push_back(s.lblPresentWord.shown);
        subject.draw(800, 1);
        subject.pressNext();
    }
    ASSERT_EQ(f.Phase, "terminate");

    EXPECT_EQ(OrderOf(f), drawn);
    std::vector<std::string> wanted;
    for (std::int32_t c : drawn)
        wanted.push_back(c > 3000       ? "f" + std::to_string(c - 3000)
                             : c > 1000 ? "v"
                                        : "c" + std::to_string(c));
    EXPECT_EQ(first, wanted);
    EXPECT_EQ(second, wanted);

    // The records of both phases name the items in that order.
    std::vector<std::string> items[2];
    const std::string all = s.file("Results.txt");
    for (std::size_t start = 0, end; (end = all.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        const std::string line = all.substr(start, end - start);
        for (int phase = 0; phase < 2; ++phase) {
            const std::string label = "\ttesting phase " + std::to_string(phase + 1) + "\t";
            if (line.find(label) == std::string::npos)
                continue;
            std::vector<std::string> fields;
            for (std::size_t a = 0, b;; a = b + 1) {
                b = line.find('\t', a);
                fields.push_back(
                    line.substr(a, b == std::string::npos ? std::string::npos : b - a));
                if (b == std::string::npos)
                    break;
            }
            items[phase].push_back(fields[5] + " " + fields[7]);
        }
    }
    ASSERT_EQ(items[0].size(), drawn.size());
    EXPECT_EQ(items[0], items[1]);
}

TEST(TrialOrder, GivesUpOnAnOrderThatCannotBeFoundInsteadOfWaitingForever)
{
    ScriptedRandom random({0.1, 0.7, 0.4, 0.9, 0.3});
    std::array<std::int32_t, 151> order {};
    FillInCodeOrder(order, 1, 0);
    EXPECT_EQ(ShuffleUntilFormsStandApart(order, 2, random, 3), 0);
    EXPECT_EQ(random.draws, 60000u);

    FakeRandomSource seeded(5);
    FillInCodeOrder(order, 3, 0);
    const int passes = ShuffleUntilFormsStandApart(order, 6, seeded, 5000);
    EXPECT_GE(passes, 1);
    EXPECT_TRUE(FormsStandApart(order, 6));
}

namespace {
// The draw that makes Int(r x count) + 1 the given position.
double DrawFor(int position, int count)
{
    return (position - 0.5) / count;
}
} // namespace

// Each exchange takes its two positions as Int(r x TrialCount) + 1 from two successive draws: other
// rounding, or draws paired otherwise, would give another order from the same generator.
TEST(TrialOrder, EachExchangeSwapsThePositionsOfTwoSuccessiveDraws)
{
    std::vector<double> draws(20000, DrawFor(3, 5)); // position 3 with itself: no change
    draws[0] = 0.0; // position 1 ...
    draws[1] = 0.999999999999; // ... with 5
    draws[2] = DrawFor(2, 5); // position 2 ...
    draws[3] = DrawFor(4, 5); // ... with 4
    ScriptedRandom random(draws);
    std::array<std::int32_t, 151> order {};
    FillInCodeOrder(order, 2, 1); // 1 2 1001 1002 3001
    ShufflePass(order, 5, random);
    EXPECT_EQ(std::vector<std::int32_t>(order.begin() + 1, order.begin() + 6),
              (std::vector<std::int32_t> {3001, 1002, 1001, 2, 1}));
}

// A rejected order gets a further pass on the order as it stands: it is not filled in code order
// again.
TEST(TrialOrder, ARejectedOrderIsShuffledFurtherAsItStands)
{
    // One test item and one filler, in code order 1 1001 3001. Pass 1 exchanges positions 1 and 3:
    // 3001 1001 1, rejected. Pass 2 exchanges 1 and 2: 1001 3001 1, accepted. Had the order been
    // filled anew, pass 2 would give 1001 1 3001 and be rejected again.
    std::vector<double> draws(40000, DrawFor(2, 3));
    draws[0] = DrawFor(1, 3);
    draws[1] = DrawFor(3, 3);
    draws[20000] = DrawFor(1, 3);
    draws[20001] = DrawFor(2, 3);
    ScriptedRandom random(draws);
    FakeStation s;
    const TestingStation &t = s.station;
    const TestingStation scripted {t.window,  t.lblPresentWord,  t.Picture1,  t.txtNumberBox,
                                   t.cmdNext, t.lblInstructions, t.cmdExit,   t.messageBox,
                                   t.clock,   t.files,           t.processes, random};
    Form1 f(scripted);
    f.ProgramFolder = s.folder;
    f.ReadWordList();
    EXPECT_EQ(random.draws, 40000u);
    EXPECT_EQ(OrderOf(f), (std::vector<std::int32_t> {1001, 3001, 1}));
}
