/*
 * Checks the report from end to end: record text goes in, and tables, page and log come out. The
 * RunReport tests work in a temporary folder, with input built from the fixture's records; where a
 * report is written, they read it back and cut it up with Lines and Cells. One test goes past the
 * files and hands text to ReadResults, Analyse and WriteHtmlReport directly. Cells are addressed
 * by number, so moving a column in a table means changing the indexes here. The expected counts
 * and line numbers follow from the records TwoStations writes and their order.
 */
#include "Analysis.h"
#include "HtmlReport.h"
#include "Report.h"
#include "ResultsFixture.h"
#include "TableFiles.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

using namespace companion;

// The line end after the last row adds no empty line at the end, so the size is the header plus
// the rows.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Empty cells are kept, so a cell's number is its column: "a", two tabs and "b" give three cells,
// the middle one empty. Quotes are not interpreted; a quoted cell comes back with its quotes.
std::vector<std::string> Cells(const std::string &line)
{
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // Without a further tab the length is npos less start, which substr cuts down to the rest
        // of the line.
        cells.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return cells;
        start = tab + 1;
    }
}

TEST(TableCells, NumbersAndTexts)
{
    struct Case
    {
        std::optional<double> value;
        const char *text;
    };
    // Two of the cases bound the precision. 0.85642967 needs eight significant digits to come out
    // whole, while a tenth digit would turn -1.16189500386 into -1.161895004. Negative zero must
    // lose its sign, and infinity counts as a missing value.
    const Case numbers[] = {{std::nullopt, "NA"},
                            {0.0, "0"},
                            {-0.0, "0"},
                            {1.5, "1.5"},
                            {0.85642967, "0.85642967"},
                            {-1.16189500386, "-1.161895"},
                            {1e-9, "1e-09"},
                            {std::numeric_limits<double>::infinity(), "NA"}};
    for (const Case &c : numbers)
        EXPECT_EQ(FormatNumber(c.value), c.text);

    EXPECT_EQ(TableText("poik"), "poik");
    EXPECT_EQ(TableText("caf\xE9"), "caf\xC3\xA9") << "Windows-1252 becomes UTF-8";
    EXPECT_EQ(TableText("say \"bzarshk\""), "\"say \"\"bzarshk\"\"\"");
    EXPECT_EQ(TableText(""), "");
}

// The first station has 16 calibration lines, one practice word, four trials, an error and a junk
// line, 23 lines in that order. The second has two trials of phase 1 and nothing else, so its
// subject counts as broken off. Both use subject number 1, which shows that subjects are kept
// apart by file and not by number alone.
std::string TwoStations(TempFolder &folder)
{
    using namespace fixture;
    std::string first = Calibration(1, {"180", "500", "420", "150", "300", "40", "10", "280"},
                                    {"193.5", "640", "380", "120", "355.5", "25", "12", "300"});
    first += Practice(1, 1, "fim", "60");
    first += Trial(1, 1, 1, "control stimulus", "blick", "150");
    first += Trial(1, 1, 1, "violating stimulus", "bnick", "70");
    first += Trial(1, 2, 1, "control stimulus", "blick", "130");
    first += Trial(1, 2, 1, "violating stimulus", "bnick", "0");
    first += Error(1, "blank");
    first += "junk\r\n";
    folder.Write("one/Results.txt", first);
    folder.Write("two/Results.txt",
                 Trial(1, 1, 1, "control stimulus", "blick", "90")
                     + Trial(1, 1, 1, "violating stimulus", "bnick", "40"));
    return folder.path;
}

// Follows the records of TwoStations into each table, the page and the log. The size checks are
// ASSERTs because the lines are indexed right after them.
TEST(RunReport, WritesTheTablesAndThePage)
{
    TempFolder folder;
    TwoStations(folder);
    std::ostringstream log;
    // Neither report nor new exists yet, so the report has to make both levels.
    const std::string out = folder.path + "/report/new";
    ASSERT_TRUE(
        RunReport({folder.path + "/one/Results.txt", folder.path + "/two/Results.txt"}, out, log))
        << log.str();
    EXPECT_NE(log.str().find("2 subjects"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("1 error record, 1 line that is not a record and 0 torn last lines"),
              std::string::npos)
        << log.str();

    const std::vector<std::string> trials = Lines(folder.Read("report/new/trials.tsv"));
    // One practice word and four trials from the first station, two trials from the second.
    ASSERT_EQ(trials.size(), 8u) << "a header and seven judged words";
    const std::vector<std::string> header = Cells(trials[0]);
    for (const std::string &line : trials)
        EXPECT_EQ(Cells(line).size(), header.size()) << line;
    EXPECT_EQ(header[0], "file");
    EXPECT_EQ(header[15], "z");
    const std::vector<std::string> practice = Cells(trials[1]);
    EXPECT_EQ(practice[4], "practice");
    EXPECT_EQ(practice[5], "NA");
    // The typed response of 60 comes out as 0.6.
    EXPECT_EQ(practice[13], "0.6");
    const std::vector<std::string> zero = Cells(trials[5]);
    EXPECT_EQ(zero[12], "0");
    EXPECT_EQ(zero[14], "NA") << "no log of a response of 0";
    EXPECT_EQ(zero[16], "21") << "its line in Results.txt";

    const std::vector<std::string> subjects = Lines(folder.Read("report/new/subjects.tsv"));
    ASSERT_EQ(subjects.size(), 3u);
    const std::vector<std::string> second = Cells(subjects[2]);
    EXPECT_EQ(second[0], folder.path + "/two/Results.txt");
    EXPECT_EQ(second[1], "1");
    EXPECT_EQ(second[7], "NA") << "no calibration at the second station";
    const std::vector<std::string> first = Cells(subjects[1]);
    EXPECT_EQ(first[18], "1") << "errors";
    // Phase 1 has responses 150 and 70, which both have a log. In phase 2 the violating word got
    // 0, so that pair drops out.
    EXPECT_EQ(first[19], "1") << "one pair with both logs";
    EXPECT_EQ(first[20], "NA") << "no correlation of a single pair";
    EXPECT_EQ(first[21], "TRUE") << "both phases' trials all there";
    EXPECT_EQ(second[21], "FALSE") << "broken off after the first phase";

    const std::vector<std::string> items = Lines(folder.Read("report/new/items.tsv"));
    // A header and four rows: the control and the violating word, each in two phases.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(Cells(items[1])[2], "control");
    EXPECT_EQ(Cells(items[1])[5], "1") << "the broken-off subject is left out";

    const std::string html = folder.Read("report/new/report.html");
    // A search back from position 0 can match only at the very start, so nothing may come before
    // the doctype.
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("</html>"), std::string::npos);
    EXPECT_NE(html.find("<tr class=\"subject complete\""), std::string::npos);
    EXPECT_NE(html.find("<tr class=\"subject broken-off\""), std::string::npos);
    EXPECT_NE(html.find("<td><span class=\"broken\">broken off</span></td>"), std::string::npos);
    EXPECT_NE(html.find("over the complete subjects (1 of 2); broken off (1) are left out"),
              std::string::npos);
    EXPECT_NE(log.str().find("1 subject complete, 1 broken off"), std::string::npos) << log.str();
}

// On request the item means take in the subjects whose runs were broken off.
TEST(RunReport, IncludesBrokenOffSubjectsWhenAsked)
{
    TempFolder folder;
    TwoStations(folder);
    std::ostringstream log;
    const std::string out = folder.path + "/report";
    ASSERT_TRUE(RunReport({folder.path + "/one/Results.txt", folder.path + "/two/Results.txt"}, out,
                          log, true))
        << log.str();
    const std::vector<std::string> items = Lines(folder.Read("report/items.tsv"));
    ASSERT_EQ(items.size(), 5u);
    // The control word of phase 1 was answered with 150 at the first station and 90 at the second.
    // Without the last argument of RunReport the same cell is 1.
    EXPECT_EQ(Cells(items[1])[5], "2") << "both subjects' trials";
    const std::vector<std::string> subjects = Lines(folder.Read("report/subjects.tsv"));
    ASSERT_EQ(subjects.size(), 3u);
    // Taking a subject into the means must not change how its run is marked.
    EXPECT_EQ(Cells(subjects[2])[21], "FALSE") << "still marked broken off";
    EXPECT_NE(folder.Read("report/report.html")
                  .find("over all subjects, complete (1 of 2) and broken off (1)"),
              std::string::npos);
}

// Covers the characters that mean something in HTML, in a word and in a file name. The text is
// handed over in memory, so the name can hold quotes and angle brackets without such a file on the
// disk.
TEST(HtmlReport, WordsAndNamesAreShownAsText)
{
    // Whatever an experimenter types into a list or a file name stays text on the page.
    using namespace fixture;
    ResultsData data;
    ReadResults(Trial(1, 1, 1, "control stimulus", "<b>bl&ick</b>", "150")
                    + Trial(1, 1, 1, "violating stimulus", "caf\xE9", "70"),
                "lab \"A\"/<Results>.txt", data);
    std::ostringstream out;
    // The one subject's run is broken off; taken in, its words are on the page.
    WriteHtmlReport(out, data, Analyse(data, true));
    const std::string html = out.str();
    // This looks through the whole page, so the page's own markup must not use a plain b tag
    // either.
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_EQ(html.find("<Results>"), std::string::npos);
    // Each character is escaped once; escaping the ampersand after the brackets would give
    // "&amp;lt;" here.
    EXPECT_NE(html.find("&lt;b&gt;bl&amp;ick&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(html.find("lab &quot;A&quot;/&lt;Results&gt;.txt"), std::string::npos);
    EXPECT_NE(html.find("caf\xC3\xA9"), std::string::npos) << "Windows-1252 shown as UTF-8";
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
}

TEST(RunReport, AFileThatCannotBeReadStopsIt)
{
    TempFolder folder;
    std::ostringstream log;
    EXPECT_FALSE(RunReport({folder.path + "/missing.txt"}, folder.path + "/out", log));
    EXPECT_NE(log.str().find("Cannot read"), std::string::npos);
    EXPECT_FALSE(folder.Exists("out/trials.tsv"));
    // On Linux opening a folder for reading can succeed and only the reading then fails, so a
    // successful open is not proof of a file.
    EXPECT_FALSE(RunReport({folder.path}, folder.path + "/out", log)) << "a folder is no file";
}

TEST(RunReport, AnOutputFolderThatCannotBeMade)
{
    TempFolder folder;
    // The input is readable, so the failure can come only from the output folder.
    folder.Write("Results.txt", fixture::Error(1, "blank"));
    folder.Write("taken", "a file where the folder should be");
    std::ostringstream log;
    EXPECT_FALSE(RunReport({folder.path + "/Results.txt"}, folder.path + "/taken", log));
    EXPECT_NE(log.str().find("Cannot make the folder"), std::string::npos) << log.str();
}

} // namespace

// The browser counts a word's latency from the moment its sound left the output, so a press
// before that writes a negative latency: such records are read as any other and counted.
TEST(RunReport, ReadsAndCountsRecordsWithNegativeLatencies)
{
    TempFolder folder;
    // The old text must occur in the record: otherwise find gives npos and replace throws. The new
    // text has no leading blank, since the minus sign takes its place.
    auto withLatency = [](std::string record, const std::string &from, const std::string &to) {
        return record.replace(record.find(from), from.size(), to);
    };
    const std::string results
        = withLatency(fixture::Practice(1, 1, "psoop", "60"), " 2.75 ", "-0.003 ")
        + withLatency(fixture::Trial(1, 1, 1, "control stimulus", "blick", "120"), " 3.25 ",
                      "-0.042 ")
        + fixture::Trial(1, 1, 1, "violating stimulus", "bnick", "80")
        + withLatency(fixture::Error(1, "blank"), " 1.25 ", "-0.01 ");
    folder.Write("Results.txt", results);

    ResultsData data;
    ReadResults(results, "Results.txt", data);
    EXPECT_EQ(data.lineCounts[static_cast<std::size_t>(LineKind::NotARecord)], 0u);
    EXPECT_EQ(data.lineCounts[static_cast<std::size_t>(LineKind::Trial)], 2u);
    // The practice word, the first trial and the error record. The second trial keeps its positive
    // latency, so it counts among the trials but not here.
    EXPECT_EQ(data.negativeLatencies, 3u);
    ASSERT_EQ(data.subjects.size(), 1u);
    EXPECT_EQ(data.subjects[0].negativeLatencies, 3u);
    // The error record adds to the count of negative latencies but is no judged word.
    ASSERT_EQ(data.subjects[0].words.size(), 3u);
    EXPECT_DOUBLE_EQ(data.subjects[0].words[1].latency, -0.042);

    std::ostringstream log;
    ASSERT_TRUE(RunReport({folder.path + "/Results.txt"}, folder.path + "/report", log))
        << log.str();
    EXPECT_NE(log.str().find("3 records have a negative latency"), std::string::npos) << log.str();
    const std::vector<std::string> trials = Lines(folder.Read("report/trials.tsv"));
    ASSERT_EQ(trials.size(), 4u);
    // With a tab on both sides the match is a whole cell, not part of a longer number.
    EXPECT_NE(trials[2].find("\t-0.042\t"), std::string::npos) << trials[2];
    EXPECT_NE(folder.Read("report/report.html")
                  .find("<tr><td>records with a negative latency</td><td>3</td></tr>"),
              std::string::npos);
}
