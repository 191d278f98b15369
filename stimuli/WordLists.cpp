/*
 * Loads the word lists into the form's tables, draws the order of the trials, and later gives the
 * word for the current step. Loading goes from the test items to the fillers, then to the counts
 * of both and the shuffle, and ends with a StartupFailure at the first thing wrong. Tables and
 * order are filled from index 1, and the step number is used directly as a position in the order.
 */
#include "control/Files.h"
#include "control/Form1.h"
#include "control/RandomSource.h"
#include "control/StartupFailure.h"
#include "stimuli/TrialCode.h"
#include "stimuli/TrialOrder.h"
#include "stimuli/WordListFile.h"

namespace {
std::string Located(const WordListProblem &p, const std::string &folder)
{
    const std::string where = p.file + " in the program folder " + folder;
    return (p.line > 0 ? "Line " + std::to_string(p.line) + " of " + where : where) + ": "
        + p.message;
}
} // namespace

void Form1::ReadWordList()
{
    auto readList = [this](const std::string &name) {
        std::string contents;
        const int error = station.files.ReadAll(ProgramPath("/" + name), contents);
        if (error == FileError::FileNotFound)
            throw StartupFailure {"The word list " + name + " is not in the program folder "
                                  + ProgramFolder + ".  The program will end."};
        if (error != FileError::None)
            throw StartupFailure {"The word list " + name + " in the program folder "
                                  + ProgramFolder + " could not be read (error number "
                                  + std::to_string(error) + ").  The program will end."};
        return contents;
    };
    // Just the first problem is told, even when the list has several.
    auto stopOn = [this](const std::vector<WordListProblem> &problems) {
        if (!problems.empty())
            throw StartupFailure {Located(problems.front(), ProgramFolder)
                                  + "  The program will end."};
    };

    std::vector<WordListProblem> problems;
    const auto items = ParseTestItems(readList("testitems.txt"), problems);
    // The parser hands back entries despite problems, so this stop has to come before the tables
    // are filled.
    stopOn(problems);
    for (const auto &item : items) {
        // The counts are added to, not set, so they must be 0 when the reading begins; a second
        // call would write on behind the first entries.
        TestItemCount = TestItemCount + 1;
        const auto n = static_cast<std::size_t>(TestItemCount);
        TestWord[n][1] = item.control;
        TestWord[n][2] = item.violating;
        TestItemNote[n] = item.note;
        TestItemValue[n] = item.value;
    }
    const auto fillers = ParseFillers(readList("fillers.txt"), problems);
    stopOn(problems);
    for (const auto &filler : fillers) {
        FillerCount = FillerCount + 1;
        const auto m = static_cast<std::size_t>(FillerCount);
        FillerWord[m] = filler.word;
        FillerNote[m] = filler.note;
        FillerValue[m] = filler.value;
    }
    TrialCount = 2 * TestItemCount + FillerCount;
    // Told before the shuffling: a single item without a filler would otherwise use up all 5000
    // passes and end in the more general message below.
    stopOn(CheckTrialCount(TestItemCount, FillerCount));

    FillInCodeOrder(TrialOrder, TestItemCount, FillerCount);
    station.random.SeedFromTimer();
    if (ShuffleUntilFormsStandApart(TrialOrder, TrialCount, station.random) == 0)
        throw StartupFailure {
            "No order of the trials of testitems.txt and fillers.txt in the program folder "
            + ProgramFolder
            + " could be found that keeps the two forms of every test item apart.  The "
              "program will end."};
}

std::string Form1::NextBlickWord()
{
    // Steps outside the table present no word rather than reach past it.
    if (StepNumber < 0 || static_cast<std::size_t>(StepNumber) >= TrialOrder.size())
        return {};
    // Code 1004 gives TestWord[4][2], code 3002 gives FillerWord[2], and code 4 gives
    // TestWord[4][1].
    const CodedTrial trial = TrialOfCode(TrialOrder[static_cast<std::size_t>(StepNumber)]);
    const auto number = static_cast<std::size_t>(trial.number);
    switch (trial.kind) {
    case TrialKind::Filler:
        return FillerWord[number];
    case TrialKind::Violating:
        return TestWord[number][2];
    // The control form leaves the switch and is returned below, so that every path out of it
    // returns a word.
    case TrialKind::Control:
        break;
    }
    return TestWord[number][1];
}
