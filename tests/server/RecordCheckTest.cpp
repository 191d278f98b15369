/*
 * Builds record lines of every kind, alters copies of them and checks which verdict and reason
 * come back. The fixtures give a whole line, Body takes off its line end, Replace swaps a piece,
 * and the result goes to CheckRecordAsWritten with the subject number expected, or to CheckRecord
 * with a study's lists as well. Many rows start from the shared Trial2, which stays as it is
 * because Replace works on a copy. Reasons are compared by fragments, so new wording in the
 * checker's messages or a new field order in the fixtures has to be carried into the tables.
 */
#include "RecordCheck.h"

#include "ResultsFixture.h"
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

using server::CheckRecord;
using server::CheckRecordAsWritten;
using server::RecordVerdict;
using servertest::Body;

namespace {

// Subject 12's records of every kind, as the program writes them.
const std::string Trial2 = Body(fixture::Trial(12, 2, 3, "filler", "vegr", "87.5"));

// One row of the table below. A refused record gives the field or the rule it breaks as well as
// the verdict, so that a refusal on other grounds does not pass for the expected one; an accepted
// record has an empty reason.
struct Case
{
    const char *name;
    // The body alone, without the CR LF of a written line: a line end in here is itself a ground
    // for refusal.
    std::string record;
    RecordVerdict verdict;
    // A piece of the reason that says what was wrong.
    const char *reason;
};

// Changes the first match only. When from is not in the text, find gives npos and replace throws
// std::out_of_range, so a fixture that no longer holds the piece fails the test instead of passing
// an unaltered record on. Tabs or blanks around the piece pin it to one field: "\t 3\t" meets the
// item number and not the 3 of " 3.25 ".
std::string Replace(std::string text, const std::string &from, const std::string &to)
{
    return text.replace(text.find(from), from.size(), to);
}

// The table is built at the first call, which comes from a running test, so Trial2 is already
// initialised when the rows copy it.
const std::vector<Case> &Cases()
{
    // Some rows rest on arithmetic. Trial2 has 12 fields: cutting at its last TAB leaves 11, and
    // adding "\textra" makes 13. Putting 4096 letters in place of the 4 of "vegr" makes a record
    // 4092 bytes longer than Trial2, which is over 4096 for anything longer than 4 bytes. 1e999 is
    // beyond the range of a double. A minus sign takes the place of the leading blank, so " -3 "
    // has to become "-3 " before it counts as written by the program.
    static const std::vector<Case> cases {
        {"line to number calibration", Body(fixture::LineToNumber(12, 1, "200", " 180")),
         RecordVerdict::Accepted, ""},
        {"number to line calibration", Body(fixture::NumberToLine(12, 8, "310", "193.5")),
         RecordVerdict::Accepted, ""},
        {"first phase practice", Body(fixture::Practice(12, 1, "psoop", "60")),
         RecordVerdict::Accepted, ""},
        {"second phase practice", Body(fixture::Practice(12, 2, "psoop", "0.5")),
         RecordVerdict::Accepted, ""},
        {"first phase trial", Body(fixture::Trial(12, 1, 7, "violating stimulus", "toing", "150")),
         RecordVerdict::Accepted, ""},
        {"second phase trial", Trial2, RecordVerdict::Accepted, ""},
        {"error record", Body(fixture::Error(12, "non-number entered")), RecordVerdict::Accepted,
         ""},
        // A negative number has its minus sign where a blank stands before another.
        {"negative response",
         Replace(Body(fixture::Trial(12, 1, 1, "control stimulus", "toip", "-3")), " -3 ", "-3 "),
         RecordVerdict::Accepted, ""},
        {"negative latency", Replace(Trial2, " 3.25 ", "-0.042 "), RecordVerdict::Accepted, ""},
        {"word of bytes above 127",
         Body(fixture::Trial(12, 1, 1, "control stimulus", "pl\xF6m", "3")),
         RecordVerdict::Accepted, ""},
        {"another subject's number", Body(fixture::Trial(13, 2, 3, "filler", "vegr", "87.5")),
         RecordVerdict::NotOfTheLayouts, "field 1"},
        {"subject number without its blank", Trial2.substr(1), RecordVerdict::NotOfTheLayouts,
         "field 1"},
        {"unknown kind", Replace(Trial2, "testing phase 2", "testing phase 3"),
         RecordVerdict::NotOfTheLayouts, "field 2"},
        {"one field only", " 12", RecordVerdict::NotOfTheLayouts, "field 2"},
        {"a field missing", Trial2.substr(0, Trial2.rfind('\t')), RecordVerdict::NotOfTheLayouts,
         "has 12 fields; this one has 11"},
        {"a field too many", Trial2 + "\textra", RecordVerdict::NotOfTheLayouts, "this one has 13"},
        {"latency not a number", Replace(Trial2, " 3.25 ", " soon "),
         RecordVerdict::NotOfTheLayouts, "field 5"},
        {"response with letters after it", Replace(Trial2, " 87.5 ", " 87.5x "),
         RecordVerdict::NotOfTheLayouts, "field 12"},
        {"item number with a fraction", Replace(Trial2, "\t 3\t", "\t 3.5\t"),
         RecordVerdict::NotOfTheLayouts, "field 6"},
        {"response that is infinite", Replace(Trial2, " 87.5 ", " 1e999 "),
         RecordVerdict::NotOfTheLayouts, "field 12"},
        {"stimulus kind unknown", Replace(Trial2, "filler", "fill"), RecordVerdict::NotOfTheLayouts,
         "field 8"},
        {"mode unknown", Replace(Trial2, "\tline\t", "\tmouse\t"), RecordVerdict::NotOfTheLayouts,
         "field 11"},
        {"practice with an item number",
         Replace(Body(fixture::Practice(12, 1, "psoop", "60")), "\t\tpsoop", "\t 1\tpsoop"),
         RecordVerdict::NotOfTheLayouts, "field 6"},
        {"calibration label changed",
         Replace(Body(fixture::LineToNumber(12, 1, "200", " 180")), "real length:", "real:"),
         RecordVerdict::NotOfTheLayouts, "field 7"},
        {"error reason unknown", Body(fixture::Error(12, "bored")), RecordVerdict::NotOfTheLayouts,
         "field 6"},
        {"carriage return inside a field", Replace(Trial2, "vegr", "ve\rgr"),
         RecordVerdict::NotOfTheLayouts, "field 7 holds a line end"},
        {"line feed at the end", Trial2 + "\n", RecordVerdict::NotOfTheLayouts, "line end"},
        {"a second record behind the first", Trial2 + "\r\n" + Trial2,
         RecordVerdict::NotOfTheLayouts, "line end"},
        {"byte Windows-1252 leaves undefined", Replace(Trial2, "vegr", "ve\x81gr"),
         RecordVerdict::NotOfTheLayouts, "0x81"},
        {"another undefined byte", Replace(Trial2, "vegr", "ve\x9Dgr"),
         RecordVerdict::NotOfTheLayouts, "0x9D"},
        {"empty body", "", RecordVerdict::NotOfTheLayouts, "field 2"},
        {"just over the size limit", Replace(Trial2, "vegr", std::string(4096, 'a')),
         RecordVerdict::TooLarge, "at most 4096"},
    };
    return cases;
}

} // namespace

// Runs each row through the layout check for subject 12, so a record that begins with 13 is
// refused although it is well formed.
TEST(RecordCheck, TakesEveryKindAsWrittenAndRefusesEverythingElseWithItsField)
{
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.name);
        const auto check = CheckRecordAsWritten(c.record, 12);
        EXPECT_EQ(check.verdict, c.verdict) << check.reason;
        // An empty fragment is found at position 0 of any string, so for accepted rows this line
        // holds whatever the reason says; the next line is what demands that their reason be
        // empty.
        EXPECT_NE(check.reason.find(c.reason), std::string::npos) << check.reason;
        EXPECT_EQ(check.verdict == RecordVerdict::Accepted, check.reason.empty());
    }
}

// With the row just over the limit in the table above, this fixes the limit as inclusive.
TEST(RecordCheck, ARecordOfExactlyTheLimitIsTaken)
{
    // Swaps the 4 letters of "vegr" for as many as fill the record up. Were Trial2 80 bytes long
    // and the limit 4096, 4096 - 80 + 4 = 4020 letters would join the 76 other bytes and make
    // 4096. Only the word grows, so the 12 fields and their layout stay intact.
    const std::string padded = Trial2.substr(0, Trial2.find("vegr"))
        + std::string(server::MostRecordBytes - Trial2.size() + 4, 'a')
        + Trial2.substr(Trial2.find("vegr") + 4);
    // Checks the sum above first: at any other length, the acceptance below would say nothing
    // about the limit.
    ASSERT_EQ(padded.size(), server::MostRecordBytes);
    EXPECT_EQ(CheckRecordAsWritten(padded, 12).verdict, RecordVerdict::Accepted);
}

// The flag needs both the phase and the kind: a first-phase trial has the right kind in the wrong
// phase, and a second-phase practice the reverse, so a flag taken from either alone fails here.
TEST(RecordCheck, OnlySecondPhaseTrialsCountTowardsTheEnd)
{
    EXPECT_TRUE(CheckRecordAsWritten(Trial2, 12).secondPhaseTrial);
    EXPECT_FALSE(CheckRecordAsWritten(Body(fixture::Trial(12, 1, 3, "filler", "vegr", "87.5")), 12)
                     .secondPhaseTrial);
    EXPECT_FALSE(
        CheckRecordAsWritten(Body(fixture::Practice(12, 2, "psoop", "60")), 12).secondPhaseTrial);
}

TEST(RecordCheck, ANegativeOrLargeSubjectNumberIsMatchedAsWritten)
{
    // The largest value of a 32-bit int, ten digits where the other records have two: a field of
    // fixed width or a narrower type would fail on it.
    EXPECT_EQ(CheckRecordAsWritten(Body(fixture::Error(2147483647, "blank")), 2147483647).verdict,
              RecordVerdict::Accepted);
    // 1 is how 11 begins, so a comparison that stopped at the shorter number would take this
    // record for subject 11's.
    EXPECT_EQ(CheckRecordAsWritten(Body(fixture::Error(1, "blank")), 11).verdict,
              RecordVerdict::NotOfTheLayouts);
}

// A station writes no control byte but the TAB between fields, and numbers only as the core
// renders them: anything else was not written by a station.
TEST(RecordCheck, RefusesControlBytesAndNumbersNoStationWritesNamingTheField)
{
    // Needed beside Trial2 because the two write field 10 differently: a test item's value stands
    // bare, as "2.5", and a filler's between blanks, as " 4 ".
    const std::string trial1 = Body(fixture::Trial(12, 1, 7, "violating stimulus", "toing", "150"));
    // The rows carry no verdict, as NotOfTheLayouts is expected of them all. The NUL row gives the
    // length 5, since a string made from the literal alone would end at "ve". 1e308 still fits a
    // double but not a float, whose largest value is about 3.4e38, so it tests another bound than
    // 1e999 does. Several rows hold a number that reads perfectly well, such as 87.50, and are
    // refused for its spelling alone.
    const struct
    {
        const char *name;
        std::string record;
        const char *reason;
    } cases[] = {
        {"a NUL in the word", Replace(Trial2, "vegr", std::string("ve\0gr", 5)),
         "field 7 holds the control byte 0x00"},
        {"a bell in the note", Replace(Trial2, "note", "no\x07te"),
         "field 9 holds the control byte 0x07"},
        {"an escape in the time", Replace(Trial2, fixture::Time, "2:05\x1B"),
         "field 3 holds the control byte 0x1B"},
        {"a delete in the date", Replace(Trial2, fixture::Date, "12/20\x7F"),
         "field 4 holds the control byte 0x7F"},
        {"a unit separator in the mode", Replace(Trial2, "\tline\t", "\tline\x1F\t"),
         "field 11 holds the control byte 0x1F"},
        {"a response with a plus", Replace(Trial2, " 87.5 ", " +87.5 "), "field 12"},
        {"a response with two blanks each side", Replace(Trial2, " 87.5 ", "  87.5  "), "field 12"},
        {"a response too large for single precision", Replace(Trial2, " 87.5 ", " 1e308 "),
         "field 12"},
        {"a response with a trailing zero", Replace(Trial2, " 87.5 ", " 87.50 "), "field 12"},
        {"a response with a decimal comma", Replace(Trial2, " 87.5 ", " 87,5 "), "field 12"},
        {"a response without its blank after", Replace(Trial2, " 87.5 ", " 87.5"), "field 12"},
        {"a latency in exponent form", Replace(Trial2, " 3.25 ", " 3.25e0 "), "field 5"},
        {"an item number with a plus", Replace(Trial2, "\t 3\t", "\t+3\t"), "field 6"},
        {"an item number with a zero before it", Replace(Trial2, "\t 3\t", "\t 03\t"), "field 6"},
        {"an item number with a blank after it", Replace(Trial2, "\t 3\t", "\t 3 \t"), "field 6"},
        {"a filler value without its blanks", Replace(Trial2, "\t 4 \t", "\t4\t"), "field 10"},
        {"a test item value with blanks", Replace(trial1, "\t2.5\t", "\t 2.5 \t"), "field 10"},
        {"a test item value with a trailing zero", Replace(trial1, "\t2.5\t", "\t2.50\t"),
         "field 10"},
        {"a typed calibration number as a direct number",
         Body(fixture::LineToNumber(12, 1, "200", " 180 ")), "field 10"},
        {"a calibration line shown with a fraction",
         Body(fixture::LineToNumber(12, 1, "200.5", " 180")), "field 8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto check = CheckRecordAsWritten(c.record, 12);
        EXPECT_EQ(check.verdict, RecordVerdict::NotOfTheLayouts);
        EXPECT_NE(check.reason.find(c.reason), std::string::npos) << check.reason;
    }
    // Where the value reads, the reason says how a station writes it.
    EXPECT_NE(
        CheckRecordAsWritten(Replace(Trial2, " 87.5 ", " +87.5 "), 12).reason.find("\" 87.5 \""),
        std::string::npos);
}

// CheckRecord asks more than the layout: the item number picks an entry of the lists, and the
// record's word, note and value must be that entry's, with the word in the form its kind names.
TEST(RecordCheck, ATrialRecordMustShowATrialOfTheStudysOwnLists)
{
    server::StudyLists lists;
    // The order is control form, violating form, note and value. The value is text and is compared
    // as such, so the records below have to spell it the same way.
    lists.testItems.push_back({"toip", "toing", "lvog", "2.5", 1});
    lists.testItems.push_back({"plin", "pnin", "onset pn", "-1", 2});
    lists.fillers.push_back({"gorp", "x", 1, 1});
    lists.fillers.push_back({"feng", "y", 2, 2});
    // Trial2 names filler 3, with the word "vegr", the note "note" and the value 4, so this entry
    // has to stay third for the first row below to be accepted. Numbers count from 1, which is why
    // item number 0 is refused.
    lists.fillers.push_back({"vegr", "note", 4, 3});
    // Writes a first-phase trial with the fixture's note and value, then swaps in the ones given.
    // The tabs make each match a whole field. With the value "-1", field 10 turns from "2.5" into
    // "-1"; with "2.5" the second swap changes nothing.
    const auto item = [](int n, const char *kind, const std::string &word, const std::string &note,
                         const std::string &value) {
        return Replace(Replace(Body(fixture::Trial(12, 1, n, kind, word, "150")), "\tnote\t",
                               "\t" + note + "\t"),
                       "\t2.5\t", "\t" + value + "\t");
    };
    // Most refused rows differ from the lists in one thing. The filler turned into a test item
    // breaks several at once, as there are only 2 test items, none has the word "vegr", and " 4 "
    // is a filler's spelling, so its row asks just for "field" and leaves open which one is named.
    const struct
    {
        const char *name;
        std::string record;
        const char *reason; // empty: accepted
    } cases[] = {
        {"the third filler", Trial2, ""},
        {"the violating form of item 1", item(1, "violating stimulus", "toing", "lvog", "2.5"), ""},
        {"the control form of item 2", item(2, "control stimulus", "plin", "onset pn", "-1"), ""},
        {"a filler the study lacks", Replace(Trial2, "\t 3\t", "\t 4\t"),
         "field 6 is \" 4\", but the study has 3 fillers"},
        {"item number 0", item(0, "control stimulus", "toip", "lvog", "2.5"), "field 6"},
        {"a test item the study lacks", item(3, "control stimulus", "toip", "lvog", "2.5"),
         "but the study has 2 test items"},
        {"another filler's word", Replace(Trial2, "vegr", "gorp"),
         "field 7 is \"gorp\", not the word of filler 3 of the study, \"vegr\""},
        {"the control form as the violating one",
         item(1, "violating stimulus", "toip", "lvog", "2.5"),
         "not the violating form of test item 1"},
        {"the kind changed", item(1, "control stimulus", "toing", "lvog", "2.5"),
         "not the control form"},
        {"a filler as a test item", Replace(Trial2, "filler", "control stimulus"), "field"},
        {"another note", item(1, "control stimulus", "toip", "lv0g", "2.5"),
         "field 9 is \"lv0g\", not the note"},
        {"another value", item(1, "control stimulus", "toip", "lvog", "3"),
         "field 10 is \"3\", not the value"},
        {"another filler value", Replace(Trial2, "\t 4 \t", "\t 5 \t"), "field 10"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto check = CheckRecord(c.record, 12, lists);
        // Both sides must be true or both false, so a row with a reason fails when its record is
        // accepted, and a row without one fails when its record is refused.
        EXPECT_EQ(check.verdict == RecordVerdict::Accepted, *c.reason == '\0') << check.reason;
        EXPECT_NE(check.reason.find(c.reason), std::string::npos) << check.reason;
    }
    // Practice records are not of the lists.
    EXPECT_EQ(CheckRecord(Body(fixture::Practice(12, 1, "psoop", "60")), 12, lists).verdict,
              RecordVerdict::Accepted);
}
