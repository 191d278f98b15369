/*
 * Compares the sound names derived from the two word lists with the sounds a simulated run really
 * starts, and pins down the percent coding of such names in both directions. The whole-run test
 * feeds the same list texts to the fake station and to SoundsOfARun, so the two sets can differ
 * only through the code under test. The remaining tests need no station and check fixed expected
 * values.
 */
#include "web/RunSounds.h"

#include "FakeStation.h"
#include "FakeSubject.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

// The page fetches and decodes, before the welcome screen, the sounds SoundsOfARun names: a sound
// the run asks for that is not among them would fail in the middle of the run.

namespace {
const std::string TestItems
    = "toip\tpl\xf6m\tlvog\t2.50\r\nplin\tpnin\tonset pn\t1\r\nkip\tpo/ik\tn\t3\r\n";
const std::string Fillers = "vegr\tlem\t4\r\nmabe\tf\t1\r\n";
} // namespace

TEST(SoundsOfARun, NameEverySoundAWholeRunPlaysAndNoOther)
{
    FakeStation s;
    s.Put("testitems.txt", TestItems);
    s.Put("fillers.txt", Fillers);
    FakeSubject subject(s);
    Form1 &f = *s.form;
    f.OnLoad();
    // A subject who answers every screen with a number and a line, whichever is asked for.
    for (int press = 0; press < 400 && !f.HasEnded(); ++press) {
        subject.draw(600);
        subject.type("5");
        subject.pressNext(1);
    }
    // The loop also gives up after 400 presses, so a run that gets stuck fails here instead of
    // hanging or being compared by half its sounds.
    ASSERT_TRUE(f.HasEnded());

    std::set<std::string> played;
    // The last argument is the folder, one separator and the file name, hence the + 1. Starts
    // without arguments are skipped because back() needs an element.
    for (const auto &start : s.processes.starts)
        if (!start.arguments.empty())
            played.insert(start.arguments.back().substr(s.folder.size() + 1));
    const std::vector<std::string> names = SoundsOfARun(TestItems, Fillers);
    const std::set<std::string> listed(names.begin(), names.end());
    // The set drops repeats, so the comparison with played alone would miss them.
    EXPECT_EQ(listed.size(), names.size()) << "a sound named twice";
    EXPECT_EQ(listed, played);
    EXPECT_EQ(listed.count("po/ik.wav"), 0u) << "a word the player refuses is not fetched";
}

TEST(SoundsOfARun, ListsThatCannotBeReadLeaveTheExperimentsOwnWords)
{
    const std::vector<std::string> names = SoundsOfARun("", "");
    const std::vector<std::string> want {"poik.wav",  "bzarshk.wav", "kip.wav",  "fim.wav",
                                         "psoop.wav", "toing.wav",   "lvog.wav", "lem.wav",
                                         "gzah.wav",  "toip.wav",    "vegr.wav"};
    // Comparing vectors checks the order too.
    EXPECT_EQ(names, want);
}

TEST(PercentEncoded, KeepsOnlyTheUnreservedCharacters)
{
    const struct
    {
        const char *bytes;
        const char *encoded;
    } cases[] = {
        {"poik.wav", "poik.wav"}, {"pl\xf6m.wav", "pl%F6m.wav"},
        {"a b", "a%20b"},         {"100%", "100%25"},
        {"x~_-.", "x~_-."},       {"?#&=+", "%3F%23%26%3D%2B"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(PercentEncoded(c.bytes), c.encoded);
    }
}

TEST(PercentDecoded, GivesBackTheBytesOfAnEncodedName)
{
    const struct
    {
        const char *text;
        const char *bytes;
    } cases[] = {
        {"pl%F6m.wav", "pl\xf6m.wav"},
        {"pl%f6m.wav", "pl\xf6m.wav"},
        {"a%20b", "a b"},
        {"100%25", "100%"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz", "%zz"},
        {"testitems.txt", "testitems.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PercentDecoded(c.text), c.bytes);
        // The percent sign must itself be encoded for this to hold: "%4" becomes "%254", which
        // decodes to "%4" again.
        EXPECT_EQ(PercentDecoded(PercentEncoded(c.bytes)), c.bytes);
    }
}
