/*
 * Runs whole result files, built in memory as strings, through ReadResultsForImport and checks
 * what comes back. The first test walks a table of files that must be either taken or refused with
 * a message naming the place. The second gives one file with returning subject numbers twice,
 * first with the default arguments and then with renumbering switched on, and compares the new
 * numbers, the rewritten lines and the report.
 */
#include "ResultsExport.h"
#include "ResultsFixture.h"
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

using server::ReadResultsForImport;
using servertest::Body;

namespace {

// Keeps the order of the imported blocks, so comparing its result checks their sequence as well as
// their numbers.
std::vector<std::int32_t> SubjectsOf(const server::ImportedResults &imported)
{
    std::vector<std::int32_t> numbers;
    for (const auto &[number, lines] : imported.subjects)
        numbers.push_back(number);
    return numbers;
}

} // namespace

// Import takes only what a station writes, every line checked as the server checks a record
// (whatever lists earlier runs used), and never merges two people under one number.
TEST(Import, TakesRecordsAsStationsWriteThemAndRefusesAnythingElseNamingTheLine)
{
    const std::string trial = fixture::Trial(2, 1, 7, "violating stimulus", "blick", "150");
    const struct
    {
        const char *name;
        // A std::string carries its own length, so the case with a NUL inside a field reaches the
        // reader whole instead of ending at that byte.
        std::string file;
        std::vector<std::int32_t> subjects; // when taken
        const char *problem; // a piece of the refusal; empty when taken
    } cases[] = {
        {"subjects in blocks",
         fixture::Error(3, "blank") + fixture::Error(3, "blank") + trial,
         {2, 3},
         ""},
        {"a word of other lists", trial, {2}, ""},
        {"blank lines at the end", fixture::Error(1, "blank") + "\r\n\r\n", {1}, ""},
        {"a last line without its line end",
         fixture::Error(1, "blank") + " 1\tError\t",
         {},
         "line 2 is no record"},
        {"a header line",
         "subject\tkind\r\n" + fixture::Error(1, "blank"),
         {},
         "line 1 is no record a station writes: field 2"},
        {"a blank line between records",
         fixture::Error(1, "blank") + "\r\n" + fixture::Error(1, "blank"),
         {},
         "line 2"},
        {"a number no station writes",
         fixture::Error(1, "blank") + " 1\tError\t2:05:07 PM\t12/20/2004\t +1.25 \tblank\r\n",
         {},
         "line 2 is no record a station writes: field 5"},
        {"a NUL in a field",
         fixture::Error(1, std::string("bl\0ank", 6)),
         {},
         "line 1 is no record a station writes: field 6 holds the control byte 0x00"},
        {"a subject number with a fraction",
         " 1.5\tError\t2:05:07 PM\t12/20/2004\t 1 \tblank\r\n",
         {},
         "line 1 is no record a station writes: field 1"},
        {"two stations' files appended",
         fixture::Error(1, "blank") + fixture::Error(2, "blank") + fixture::Error(2, "blank")
             + fixture::Error(1, "blank") + fixture::Error(2, "blank"),
         {},
         "subject 1 comes again on line 4, after lines 1 to 1 and other subjects between"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto imported = ReadResultsForImport(c.file);
        // An empty piece is found at position 0 of any string, so for files that must be taken
        // this passes whatever the message says; the next check is what catches an unexpected
        // refusal.
        EXPECT_NE(imported.problem.find(c.problem), std::string::npos) << imported.problem;
        EXPECT_EQ(imported.problem.empty(), *c.problem == '\0') << imported.problem;
        if (imported.problem.empty()) {
            // Refused cases never get here, so their empty subject lists are not compared.
            EXPECT_EQ(SubjectsOf(imported), c.subjects);
        }
    }
}

TEST(Import, RenumbersEachLaterBlockOfANumberOnlyWhenAskedAndSaysHow)
{
    const std::string file = fixture::Error(1, "blank") + fixture::Error(1, "blank")
        + fixture::Error(2, "blank") + fixture::Error(1, "non-number entered")
        + fixture::Error(2, "null line length") + fixture::Error(2, "blank");
    EXPECT_NE(ReadResultsForImport(file).problem.find("--renumber"), std::string::npos);

    const auto imported = ReadResultsForImport(file, true);
    // A refusal ends the test here, before the checks below index into the subjects.
    ASSERT_EQ(imported.problem, "");
    EXPECT_EQ(SubjectsOf(imported), (std::vector<std::int32_t> {1, 2, 3, 4}));
    // The new number must stand in the stored line itself, not just beside it in the pair.
    EXPECT_EQ(imported.subjects[2].second,
              std::vector<std::string> {Body(fixture::Error(3, "non-number entered"))});
    EXPECT_EQ(imported.subjects[3].second.size(), 2u);
    EXPECT_EQ(imported.subjects[3].second[0].substr(0, 3), " 4\t");
    EXPECT_EQ(imported.renumbered,
              (std::vector<std::string> {"lines 4 to 4, subject 1 again, are now subject 3",
                                         "lines 5 to 6, subject 2 again, are now subject 4"}));
    // Matches the highest number handed out, 4, not the highest in the file, 2.
    EXPECT_EQ(imported.nextAfter, 4);
    EXPECT_EQ(imported.lines, 6u);
}
