/*
 * Takes the two word lists apart line by line and gathers what would stop a run as problems
 * instead of throwing. An entry whose value is too large is still handed back, so a caller has to
 * look at the problems before it uses the entries. The counts of both lists are judged together,
 * in a step of their own after the parsing.
 */
#include "stimuli/WordListFile.h"

#include "text/FieldSplitters.h"
#include "text/NumberText.h"
#include "text/TextLines.h"

#include <cmath>

namespace {
// The wording starts in lower case because it is put after the file and line of the problem.
std::string TooLarge(const std::string &field)
{
    // A long field is cut: the start shows which number is meant.
    const std::string shown = field.size() > 40 ? field.substr(0, 40) + "..." : field;
    return "its value \"" + shown + "\" is too large a number to hold.";
}

std::string TooMany(std::size_t lines, const char *what, int most)
{
    return "the list holds " + std::to_string(lines) + " " + what
        + ", and the program takes at most " + std::to_string(most) + ".";
}
} // namespace

std::vector<TestItemEntry> ParseTestItems(std::string_view contents,
                                          std::vector<WordListProblem> &problems)
{
    std::vector<TestItemEntry> items;
    const auto lines = SplitLines(contents);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int line = static_cast<int>(i) + 1;
        if (line > MostTestItems) {
            problems.push_back(
                {"testitems.txt", line, TooMany(lines.size(), "test items", MostTestItems)});
            break;
        }
        // The fields are indexed without a check, so this counts on four coming back for a shorter
        // line too.
        const auto f = TakeFields(lines[i], 4);
        const LeadingNumber value = ReadLeadingNumber(f[3]);
        if (value.outOfRange)
            problems.push_back({"testitems.txt", line, TooLarge(f[3])});
        items.push_back({f[0], f[1], f[2], PlainNumber(value.value), line});
    }
    return items;
}

std::vector<FillerEntry> ParseFillers(std::string_view contents,
                                      std::vector<WordListProblem> &problems)
{
    std::vector<FillerEntry> fillers;
    const auto lines = SplitLines(contents);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int line = static_cast<int>(i) + 1;
        if (line > MostFillers) {
            problems.push_back(
                {"fillers.txt", line, TooMany(lines.size(), "fillers", MostFillers)});
            break;
        }
        const auto f = TakeFields(lines[i], 3);
        const LeadingNumber value = ReadLeadingNumber(f[2]);
        // Narrowing can overflow where the reader saw no trouble: 1e39 is beyond the largest
        // float, about 3.4e38, so the result is tested for being finite as well.
        const auto single = static_cast<float>(value.value);
        if (value.outOfRange || !std::isfinite(single))
            problems.push_back({"fillers.txt", line, TooLarge(f[2])});
        fillers.push_back({f[0], f[1], single, line});
    }
    return fillers;
}

std::vector<WordListProblem> CheckTrialCount(int testItemCount, int fillerCount)
{
    if (testItemCount == 0 && fillerCount == 0)
        return {{"testitems.txt and fillers.txt", 0,
                 "neither list holds a word, so the run would have no trial."}};
    // One item makes two trials, and both orders of two put its forms side by side. One filler is
    // enough to stand between them.
    if (testItemCount == 1 && fillerCount == 0)
        return {
            {"testitems.txt and fillers.txt", 0,
             "testitems.txt holds a single test item and fillers.txt no filler, so the two forms "
             "of that item would always be presented one right after the other.  Add a filler "
             "or a second test item."}};
    return {};
}
