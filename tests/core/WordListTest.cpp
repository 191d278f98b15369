/*
 * Feeds word lists held in memory to the program's form and checks the tables it fills, then
 * checks that start-up refuses lists a run could not use. Tests put file text on a FakeStation,
 * call ReadWordList for the reading alone or OnLoad for the whole start-up, and then look at the
 * form's tables, whose entries count from 1. The last test covers the two functions that split a
 * line at a TAB, without a form.
 */
#include "FakeStation.h"
#include "ListLines.h"

#include "text/FieldSplitters.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// testitems.txt and fillers.txt as the experimenter writes them, read into the tables at start-up.

namespace {
// rfind with position 0 can match only at the very start, so this is a prefix test: "/lab/Backup"
// finds a backup whatever follows in its name.
bool HasFileStartingWith(const FakeFiles &files, const std::string &start)
{
    for (const auto &[path, contents] : files.disk)
        if (path.rfind(start, 0) == 0)
            return true;
    return false;
}
} // namespace

TEST(WordList, TakesTheFieldsOfATestItemLineAsTheyStand)
{
    const struct
    {
        const char *name;
        const char *line;
        // The expected value is text, because the form holds a test item's value as a number
        // written out again: "2.50" comes back as "2.5" and "1e20" as "1E+20". A missing or
        // unreadable number gives "0", not "".
        const char *control, *violating, *note, *value;
    } cases[] = {
        {"four fields", "toip\ttoing\tlvog\t2.5", "toip", "toing", "lvog", "2.5"},
        {"a single field", "toip", "toip", "", "", "0"},
        {"an empty line", "", "", "", "", "0"},
        {"blanks are kept", "toip \t toing\t lvog \t 2.5 ", "toip ", " toing", " lvog ", "2.5"},
        {"extra fields are ignored", "toip\ttoing\tlvog\t2.5\t9\tmore", "toip", "toing", "lvog",
         "2.5"},
        {"2.50 is held as 2.5", "toip\ttoing\tlvog\t2.50", "toip", "toing", "lvog", "2.5"},
        {"a number then letters", "toip\ttoing\tlvog\t3kg", "toip", "toing", "lvog", "3"},
        {"letters only", "toip\ttoing\tlvog\tabc", "toip", "toing", "lvog", "0"},
        {"no value field", "toip\ttoing\tlvog", "toip", "toing", "lvog", "0"},
        {"an empty value field", "toip\ttoing\tlvog\t", "toip", "toing", "lvog", "0"},
        {"a negative fraction", "toip\ttoing\tlvog\t-0.5", "toip", "toing", "lvog", "-0.5"},
        {"a fraction without a zero", "toip\ttoing\tlvog\t.5", "toip", "toing", "lvog", "0.5"},
        {"an exponent", "toip\ttoing\tlvog\t1e3", "toip", "toing", "lvog", "1000"},
        {"a large exponent", "toip\ttoing\tlvog\t1e20", "toip", "toing", "lvog", "1E+20"},
        {"a comma ends the number", "toip\ttoing\tlvog\t1,5", "toip", "toing", "lvog", "1"},
        {"empty fields", "\t\t\t", "", "", "", "0"},
        {"a TAB first", "\ttoing", "", "toing", "", "0"},
        {"quotes are text", "\"toip\"\t'toing'\t\"a, b\"\t2", "\"toip\"", "'toing'", "\"a, b\"",
         "2"},
        {"Windows-1252 bytes", "caf\xe9\tna\xefve\t\x80 note\t1", "caf\xe9", "na\xefve",
         "\x80 note", "1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new station for each case, so that no table entry or file is left from the case
        // before.
        FakeStation s;
        // The line end is added here, so the empty-line case is a file holding just CR LF. That
        // counts as one item with empty fields, whereas a file of no bytes gives no item.
        s.Put("testitems.txt", std::string(c.line) + "\r\n");
        Form1 &f = *s.form;
        f.ReadWordList();
        ASSERT_EQ(f.TestItemCount, 1);
        EXPECT_EQ(f.TestWord[1][1], c.control);
        EXPECT_EQ(f.TestWord[1][2], c.violating);
        EXPECT_EQ(f.TestItemNote[1], c.note);
        EXPECT_EQ(f.TestItemValue[1], c.value);
        // The two forms stand in columns 1 and 2. Column 0 and the next row must stay empty, which
        // shows a field or line stored one place off.
        EXPECT_EQ(f.TestWord[1][0], "");
        EXPECT_EQ(f.TestWord[2][1], "");
    }
}

TEST(WordList, TakesTheFieldsOfAFillerLineAsTheyStand)
{
    // A filler has one word, so its value is the third field, not the fourth: "vegr\tlem\t4\t5\t6"
    // gives 4, and 5 and 6 are dropped.
    const struct
    {
        const char *name;
        const char *line;
        const char *word, *note;
        // Filler values are numbers in single precision, unlike the text of the test items. The
        // expected value must be a float too: 0.1f and the double 0.1 differ, and the comparison
        // below is exact.
        float value;
    } cases[] = {
        {"three fields", "vegr\tlem\t4", "vegr", "lem", 4},
        {"a single field", "vegr", "vegr", "", 0},
        {"an empty line", "", "", "", 0},
        {"blanks are kept", " vegr \tlem \t 4 ", " vegr ", "lem ", 4},
        {"extra fields are ignored", "vegr\tlem\t4\t5\t6", "vegr", "lem", 4},
        {"a fraction", "vegr\tlem\t2.50", "vegr", "lem", 2.5f},
        {"a number then letters", "vegr\tlem\t7up", "vegr", "lem", 7},
        {"letters only", "vegr\tlem\tseven", "vegr", "lem", 0},
        {"a negative number", "vegr\tlem\t-1.25", "vegr", "lem", -1.25f},
        {"held in single precision", "vegr\tlem\t0.1", "vegr", "lem", 0.1f},
        {"Windows-1252 bytes", "\x9a\x9e\tn\xf6te\t1", "\x9a\x9e", "n\xf6te", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeStation s;
        s.Put("fillers.txt", std::string(c.line) + "\r\n");
        Form1 &f = *s.form;
        f.ReadWordList();
        ASSERT_EQ(f.FillerCount, 1);
        EXPECT_EQ(f.FillerWord[1], c.word);
        EXPECT_EQ(f.FillerNote[1], c.note);
        EXPECT_EQ(f.FillerValue[1], c.value);
    }
}

TEST(WordList, EndsALineAtACarriageReturnALineFeedOrBoth)
{
    const struct
    {
        const char *name;
        const char *contents;
        // The first field of each line, in file order. A line end closes a line and does not open
        // another, so "a\tA\r\n\r\n" gives "a" and "", and an empty file gives nothing.
        std::vector<std::string> controls;
    } cases[] = {
        {"CR LF", "a\tA\r\nb\tB\r\n", {"a", "b"}},
        {"CR alone", "a\tA\rb\tB\r", {"a", "b"}},
        {"LF alone", "a\tA\nb\tB\n", {"a", "b"}},
        {"no line end after the last line", "a\tA\r\nb\tB", {"a", "b"}},
        {"LF alone and none after the last line", "a\tA\nb\tB", {"a", "b"}},
        {"mixed line ends", "a\tA\nb\tB\r\nc\tC\rd\tD", {"a", "b", "c", "d"}},
        {"an empty line in the middle", "a\tA\r\n\r\nb\tB\r\n", {"a", "", "b"}},
        {"an empty line in the middle, LF alone", "a\tA\n\nb\tB\n", {"a", "", "b"}},
        {"an empty last line", "a\tA\r\n\r\n", {"a", ""}},
        {"one empty line", "\r\n", {""}},
        {"an empty file", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeStation s;
        s.Put("testitems.txt", c.contents);
        Form1 &f = *s.form;
        f.ReadWordList();
        // Taking CR LF as two line ends would show here: the first case would count 4 items
        // instead of 2.
        ASSERT_EQ(f.TestItemCount, static_cast<std::int32_t>(c.controls.size()));
        for (std::size_t n = 1; n <= c.controls.size(); ++n) {
            EXPECT_EQ(f.TestWord[n][1], c.controls[n - 1]);
            // No line end is ever part of a field.
            for (const std::string &field : {f.TestWord[n][1], f.TestWord[n][2], f.TestItemNote[n]})
                EXPECT_EQ(field.find_first_of("\r\n"), std::string::npos);
        }
        // Each item is tried in both its forms and each filler once. The 1 comes from fillers.txt,
        // which this test leaves as the station has it.
        EXPECT_EQ(f.TrialCount, 2 * f.TestItemCount + 1);
    }
}

TEST(WordList, FillsTheTablesToTheirLimits)
{
    FakeStation s;
    // ListLines numbers its lines from 1, so the last control form is "c50" and the last filler
    // "f40". 50 and 40 are the largest counts accepted; one more of either is refused in the next
    // test.
    s.Put("testitems.txt", ListLines(50, "c", "\tv\tnote\t1"));
    s.Put("fillers.txt", ListLines(40, "f", "\tnote\t2"));
    Form1 &f = *s.form;
    // OnLoad and not ReadWordList, so that the whole start-up has to accept full tables.
    f.OnLoad();
    ASSERT_FALSE(f.HasEnded()) << (s.messageBox.shown.empty() ? "" : s.messageBox.shown[0]);
    EXPECT_EQ(f.TestItemCount, 50);
    EXPECT_EQ(f.FillerCount, 40);
    // 2 * 50 forms and 40 fillers make 140 trials.
    EXPECT_EQ(f.TrialCount, 140);
    EXPECT_EQ(f.TestWord[50][1], "c50");
    EXPECT_EQ(f.FillerWord[40], "f40");
    // The entry just after the last trial stays 0, so the order is not written past its end.
    EXPECT_EQ(f.TrialOrder[141], 0);
}

// A run that cannot run stops at start-up: one message that names the file, a non-zero status,
// and Results.txt as it was, with no backup made of it.
TEST(WordList, AListThatCannotBeRunEndsStartUpBeforeResultsTxt)
{
    const struct
    {
        const char *name;
        // Spoils one thing on a station that could otherwise run. The lambdas capture nothing,
        // which lets them convert to a plain function pointer.
        void (*arrange)(FakeStation &);
        // Pieces the message must contain, not its full wording: the file, and the folder, error
        // number, line or counts that help to put it right.
        std::vector<std::string> told;
    } cases[] = {
        {"no testitems.txt",
         [](FakeStation &s) { s.files.disk.erase("/lab/testitems.txt"); },
         {"testitems.txt", "/lab"}},
        {"no fillers.txt",
         [](FakeStation &s) { s.files.disk.erase("/lab/fillers.txt"); },
         {"fillers.txt", "/lab"}},
        {"testitems.txt held by another program",
         [](FakeStation &s) { s.files.errors["/lab/testitems.txt"].push_back(70); },
         {"testitems.txt", "70"}},
        {"fillers.txt cannot be read",
         [](FakeStation &s) { s.files.errors["/lab/fillers.txt"].push_back(57); },
         {"fillers.txt", "57"}},
        {"51 test items",
         [](FakeStation &s) { s.Put("testitems.txt", ListLines(51, "c", "\tv\tn\t1")); },
         {"testitems.txt", "51", "50"}},
        {"51 test items, the last one an empty line",
         [](FakeStation &s) { s.Put("testitems.txt", ListLines(50, "c", "\tv\tn\t1") + "\r\n"); },
         {"testitems.txt", "51", "50"}},
        {"41 fillers",
         [](FakeStation &s) { s.Put("fillers.txt", ListLines(41, "f", "\tn\t1")); },
         {"fillers.txt", "41", "40"}},
        {"a test-item value too large",
         [](FakeStation &s) {
             // 1e999 is beyond a double, which ends near 1.8e308. It stands on the second line to
             // show that the message counts lines from 1. The filler case below uses 1e39, which a
             // double can hold but single precision, ending near 3.4e38, cannot.
             s.Put("testitems.txt", "toip\ttoing\tlvog\t2\r\nplin\tpnin\tx\t1e999\r\n");
         },
         {"testitems.txt", "Line 2", "1e999"}},
        {"a filler value too large for single precision",
         [](FakeStation &s) { s.Put("fillers.txt", "vegr\tlem\t1e39\r\n"); },
         {"fillers.txt", "Line 1", "1e39"}},
        {"no trial at all",
         [](FakeStation &s) {
             // Both files are there but hold no line, which is a different refusal from a missing
             // file.
             s.Put("testitems.txt", "");
             s.Put("fillers.txt", "");
         },
         {"testitems.txt", "fillers.txt", "no trial"}},
        {"one test item and no filler",
         [](FakeStation &s) {
             // One item alone would give two trials, but a list without any filler is still
             // refused.
             s.Put("testitems.txt", "toip\ttoing\tlvog\t2.5\r\n");
             s.Put("fillers.txt", "");
         },
         {"testitems.txt", "fillers.txt", "filler"}},
    };
    // Each case runs with and without an earlier Results.txt: a refused start must neither change
    // the file nor create it.
    for (const bool resultsExist : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (resultsExist ? ", Results.txt there" : ""));
            FakeStation s;
            const std::string results = " 12\tError\t2:05:07 PM\t12/20/2004\t 1 \tblank\r\n";
            if (resultsExist)
                s.Put("Results.txt", results);
            // Has to come before OnLoad, which reads the files. An error queued here is used up by
            // the next call on its path, so it strikes the first access only.
            c.arrange(s);
            Form1 &f = *s.form;
            f.OnLoad();
            ASSERT_EQ(s.messageBox.shown.size(), 1u);
            for (const std::string &piece : c.told)
                EXPECT_NE(s.messageBox.shown[0].find(piece), std::string::npos)
                    << "\"" << piece << "\" in: " << s.messageBox.shown[0];
            // The form's own state and what it told the window are checked apart, since either
            // could be set without the other.
            EXPECT_TRUE(f.HasEnded());
            EXPECT_NE(f.ExitStatus(), 0);
            EXPECT_TRUE(s.window.ended);
            EXPECT_NE(s.window.exitStatus, 0);
            EXPECT_NE(f.Phase, "calibrate");
            EXPECT_FALSE(HasFileStartingWith(s.files, "/lab/Backup"));
            if (resultsExist)
                EXPECT_EQ(s.files.disk["/lab/Results.txt"], results);
            else
                EXPECT_EQ(s.files.disk.count("/lab/Results.txt"), 0u);
            // No file number may still be open after a refused start.
            EXPECT_TRUE(s.files.open.empty());
            // Nothing the subject does afterwards reaches the program.
            f.OnNextClick();
            EXPECT_EQ(s.messageBox.shown.size(), 1u);
        }
    }
}

TEST(FieldSplitters, TakeALineApartAtItsFirstTab)
{
    // Calling GetRestAfterTab again on its own result walks through the fields: "\t\t" leaves
    // "\t", and that leaves "". A line without a TAB is all first field, so "toip" and "toip\t"
    // give the same pair and cannot be told apart afterwards.
    const struct
    {
        const char *line, *first, *rest;
    } cases[] = {
        {"toip\ttoing\tlvog", "toip", "toing\tlvog"},
        {"toip", "toip", ""},
        {"\ttoing", "", "toing"},
        {"toip\t", "toip", ""},
        {"\t", "", ""},
        {"", "", ""},
        {"\t\t", "", "\t"},
        {" toip \t toing ", " toip ", " toing "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(GetFirstField(c.line), c.first);
        EXPECT_EQ(GetRestAfterTab(c.line), c.rest);
    }
}
