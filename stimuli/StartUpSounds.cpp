#include "control/Form1.h"
#include "control/StartupFailure.h"
#include "stimuli/SoundFiles.h"
#include "stimuli/WordOfARun.h"

#include <string>
#include <vector>

namespace {
// The most words a start-up message names one by one; the rest are counted.
constexpr std::size_t MostNamed = 12;
} // namespace

void Form1::CheckSoundFiles()
{
    std::vector<TestItemEntry> items;
    for (std::int32_t n = 1; n <= TestItemCount; ++n) {
        const auto i = static_cast<std::size_t>(n);
        TestItemEntry &item = items.emplace_back();
        item.control = TestWord[i][1];
        item.violating = TestWord[i][2];
    }
    std::vector<FillerEntry> fillers;
    for (std::int32_t m = 1; m <= FillerCount; ++m)
        fillers.emplace_back().word = FillerWord[static_cast<std::size_t>(m)];
    // A word without a sound would be shown and recorded as if it had been heard: the run does
    // not start until every word it plays can be played. A word the program never plays (its
    // sound path would leave the folder) is told on the spot, each time it comes, and not looked
    // for here.
    std::vector<std::string> unplayable;
    for (const WordOfARun &w : PlayedWordsOfARunListsFirst(items, fillers)) {
        const std::string why
            = SoundFileProblem(station.files, ProgramPath("\\" + w.word + ".wav"));
        // A long word is cut: its start shows which one is meant.
        const std::string shown = w.word.size() > 40 ? w.word.substr(0, 40) + "..." : w.word;
        if (!why.empty())
            unplayable.push_back(w.Described() + " \"" + shown + "\": " + shown + ".wav " + why);
    }
    if (unplayable.empty())
        return;

    std::string message = unplayable.size() == 1
        ? "A word of this run has no sound that can be played in the program folder "
        : std::to_string(unplayable.size())
            + " words of this run have no sound that can be played in the program folder ";
    message += ProgramFolder
        + (unplayable.size() == 1 ? ", so it would be shown but not heard:\r\n"
                                  : ", so they would be shown but not heard:\r\n");
    for (std::size_t i = 0; i < unplayable.size() && i < MostNamed; ++i)
        message += "\r\n" + unplayable[i];
    if (unplayable.size() > MostNamed)
        message += "\r\nand " + std::to_string(unplayable.size() - MostNamed) + " more";
    message += "\r\n\r\nPut the sound files into the program folder (veltran-companion check "
               "lists every one) and start again.  The program will end.";
    throw StartupFailure {message};
}
