/*
 * Checks which words a run is said to use, where each comes from and in what order they are named.
 * List text goes through ParseTestItems and ParseFillers, and the entries then go to WordsOfARun,
 * which keeps every word, or to one of the two played-word functions, which drop some. The results
 * are compared by position with the program's own words and the words expected from the lists.
 */
#include "stimuli/WordOfARun.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// The order counts, because the tests compare by index. A change to the program's own words has to
// be repeated here.
const std::vector<std::string> OwnWords {"poik", "bzarshk", "kip",  "fim",  "psoop", "toing",
                                         "lvog", "lem",     "gzah", "toip", "vegr"};

// The problems found in parsing are dropped; the tests judge by the words alone.
std::vector<TestItemEntry> Items(const std::string &text)
{
    std::vector<WordListProblem> problems;
    return ParseTestItems(text, problems);
}

std::vector<FillerEntry> Fillers(const std::string &text)
{
    std::vector<WordListProblem> problems;
    return ParseFillers(text, problems);
}
} // namespace

// Every caller names a word by where it comes from: the script's role, or the entry and line.
TEST(WordsOfARun, TheProgramsOwnWordsThenEachListWordWhereItStands)
{
    // "kip" is also one of the program's own words and "po/ik" holds a separator, yet both must be
    // listed: this function removes neither repeats nor words that cannot be played.
    const std::vector<WordOfARun> words
        = WordsOfARun(Items("plin\tpnin\tn\t1\r\nkip\tpo/ik\tn\t3\r\n"), Fillers("mabe\tf\t1\r\n"));
    // Two items of two forms each and one filler make the 5. The check must stop the test, since
    // the loops below index up to that size.
    ASSERT_EQ(words.size(), OwnWords.size() + 5);
    for (std::size_t i = 0; i < OwnWords.size(); ++i) {
        SCOPED_TRACE(OwnWords[i]);
        EXPECT_EQ(words[i].word, OwnWords[i]);
        EXPECT_TRUE(words[i].FromScript());
        ASSERT_NE(words[i].role, nullptr);
    }
    EXPECT_STREQ(words[0].role, "the reference word");

    using Source = WordOfARun::Source;
    const struct
    {
        const char *word;
        Source source;
        int entry;
        int line;
    } listed[] = {
        {"plin", Source::ControlForm, 1, 1}, {"pnin", Source::ViolatingForm, 1, 1},
        {"kip", Source::ControlForm, 2, 2},  {"po/ik", Source::ViolatingForm, 2, 2},
        {"mabe", Source::Filler, 1, 1},
    };
    for (std::size_t i = 0; i < std::size(listed); ++i) {
        const WordOfARun &w = words[OwnWords.size() + i];
        SCOPED_TRACE(listed[i].word);
        EXPECT_EQ(w.word, listed[i].word);
        EXPECT_EQ(w.source, listed[i].source);
        EXPECT_EQ(w.entry, listed[i].entry);
        EXPECT_EQ(w.line, listed[i].line);
        // Only words from the script have a role; a list word is known by its source, entry and
        // line.
        EXPECT_EQ(w.role, nullptr);
    }
}

// A word whose sound path would leave the program folder is never played; a word played twice is
// named once, where it first comes.
TEST(WordsOfARun, ThePlayedWordsLeaveOutWhatIsNeverPlayedAndNameEachOnce)
{
    const struct
    {
        const char *name;
        // A std::string with an explicit length is needed for the word with a NUL, since a plain
        // literal would end after "pl". The 16 counts every byte of that line, the NUL and CR LF
        // included.
        std::string testItems;
        std::string fillers;
        // What follows the program's own words, in order of first appearance. In the second case
        // "a/b", "..", "." and "back\\slash" drop out, while "..." and the filler's empty word
        // stay; the "/" there is only a note.
        std::vector<std::string> beyondOwnWords;
    } cases[] = {
        {"words of the lists' own",
         "plin\tpnin\tn\t1\r\n",
         "mabe\tf\t1\r\n",
         {"plin", "pnin", "mabe"}},
        {"separators and folder steps",
         "a/b\t..\tn\t1\r\n.\tback\\slash\tn\t1\r\npl\xf6m\t...\tn\t1\r\n",
         "\t/\t1\r\n",
         {"pl\xf6m", "...", ""}},
        {"a NUL in a word",
         std::string("pl\0in\tpnin\tn\t1\r\n", 16),
         "mabe\tf\t1\r\n",
         {"pnin", "mabe"}},
        {"the program's own words and repeats",
         "toip\tplin\tn\t1\r\nplin\tpoik\tn\t1\r\n",
         "plin\tf\t1\r\nvegr\tf\t1\r\n",
         {"plin"}},
        {"lists that cannot be read", "", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> want = OwnWords;
        want.insert(want.end(), c.beyondOwnWords.begin(), c.beyondOwnWords.end());
        std::vector<std::string> got;
        for (const WordOfARun &w : PlayedWordsOfARun(Items(c.testItems), Fillers(c.fillers)))
            got.push_back(w.word);
        EXPECT_EQ(got, want);
    }
}

// A message about the sounds names the lists' words first, and a list word that is also one of
// the program's own by the list's entry.
TEST(WordsOfARun, AMessageNamesTheListsWordsFirstEachOnce)
{
    const std::vector<WordOfARun> words = PlayedWordsOfARunListsFirst(
        Items("plin\tpoik\tn\t1\r\na/b\tplin\tn\t1\r\n"), Fillers("mabe\tf\t1\r\n"));
    // Pairs of a word and its description, so word i is at 2 * i and its description at 2 * i + 1.
    const std::vector<std::string> listed {"plin", "the control form of test item 1",
                                           "poik", "the violating form of test item 1",
                                           "mabe", "filler 1"};
    // "poik" is named with the lists and so is missing from the program's own words, hence the 1
    // taken off: 3 + 11 - 1 = 13. "a/b" and the second "plin" add nothing.
    ASSERT_EQ(words.size(), 3 + OwnWords.size() - 1);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(words[i].word, listed[2 * i]);
        EXPECT_EQ(words[i].Described(), listed[2 * i + 1]);
    }
    // "poik" would come first among the own words, but it has been named already, so "bzarshk"
    // follows the lists.
    EXPECT_EQ(words[3].word, "bzarshk");
    EXPECT_EQ(words[3].Described(), "an anchor word of the first judgement phase");
}
