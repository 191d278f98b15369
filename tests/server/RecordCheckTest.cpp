/*
 * Checks CheckRecord's verdict, its reason and its counting of second-phase trials against bodies
 * built from the fixture's lines. Many rows of the table take one valid record, Trial2, and change
 * a single thing in it, so a refusal can be traced to that change. One test walks the table,
 * always for subject 12; the others pin the size limit, the counting flag and the match of the
 * subject number.
 */
#include "RecordCheck.h"

#include "ResultsFixture.h"
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

using server::CheckRecord;
using server::RecordVerdict;
using servertest::Body;

namespace {

// Subject 12's records of every kind, as the program writes them.
const std::string Trial2 = Body(fixture::Trial(12, 2, 3, "filler", "vegr", "87.5"));

// One row of the table. The name appears in the trace of a failure; the last member is searched
// for inside the checker's reason and is empty for accepted records.
struct Case
{
    const char *name;
    std::string record;
    RecordVerdict verdict;
    // A piece of the reason that says what was wrong.
    const char *reason;
};

// Changes the first occurrence only. The text sought must be present: find would otherwise give
// npos and replace would throw std::out_of_range, so a changed fixture cannot leave a row testing
// an unaltered record.
std::string Replace(std::string text, const std::string &from, const std::string &to)
{
    return text.replace(text.find(from), from.size(), to);
}

const std::vector<Case> &Cases()
{
    // Built on the first call from a test, when Trial2 is already initialised. Fields are counted
    // from 1: cutting Trial2 at its last tab leaves 11 of 12, and a lone subject number fails at
    // field 2. The oversize row swaps 4 bytes for 4096, which reach the limit before the other
    // fields are added.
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
        {"negative response", Body(fixture::Trial(12, 1, 1, "control stimulus", "toip", "-3")),
         RecordVerdict::Accepted, ""},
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

TEST(RecordCheck, TakesEveryKindAsWrittenAndRefusesEverythingElseWithItsField)
{
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.name);
        const auto check = CheckRecord(c.record, 12);
        EXPECT_EQ(check.verdict, c.verdict) << check.reason;
        // An empty piece is found at position 0 of any string, so this proves nothing for accepted
        // rows. The next check covers them: the reason must be empty exactly when the record is
        // accepted.
        EXPECT_NE(check.reason.find(c.reason), std::string::npos) << check.reason;
        EXPECT_EQ(check.verdict == RecordVerdict::Accepted, check.reason.empty());
    }
}

TEST(RecordCheck, ARecordOfExactlyTheLimitIsTaken)
{
    // Takes out the word's 4 bytes and puts in as many letters as bring the total to the limit: a
    // record of 100 bytes under a limit of 4096 would get 4000 letters, and 96 + 4000 = 4096.
    const std::string padded = Trial2.substr(0, Trial2.find("vegr"))
        + std::string(server::MostRecordBytes - Trial2.size() + 4, 'a')
        + Trial2.substr(Trial2.find("vegr") + 4);
    ASSERT_EQ(padded.size(), server::MostRecordBytes);
    EXPECT_EQ(CheckRecord(padded, 12).verdict, RecordVerdict::Accepted);
}

TEST(RecordCheck, OnlySecondPhaseTrialsCountTowardsTheEnd)
{
    EXPECT_TRUE(CheckRecord(Trial2, 12).secondPhaseTrial);
    // Only the phase differs from Trial2 here; in the next check the phase is the second but the
    // record is practice.
    EXPECT_FALSE(
        CheckRecord(Body(fixture::Trial(12, 1, 3, "filler", "vegr", "87.5")), 12).secondPhaseTrial);
    EXPECT_FALSE(CheckRecord(Body(fixture::Practice(12, 2, "psoop", "60")), 12).secondPhaseTrial);
}

TEST(RecordCheck, ANegativeOrLargeSubjectNumberIsMatchedAsWritten)
{
    EXPECT_EQ(CheckRecord(Body(fixture::Error(2147483647, "blank")), 2147483647).verdict,
              RecordVerdict::Accepted);
    // 1 is also the beginning of 11, so a comparison that stopped at the shorter number would
    // accept this record.
    EXPECT_EQ(CheckRecord(Body(fixture::Error(1, "blank")), 11).verdict,
              RecordVerdict::NotOfTheLayouts);
}
