/*
 * Gathers the words of a run from the scripts and the two lists, each with where it comes from,
 * and thins them out to the ones that are played. Both thinned lists start from the same gathering
 * and go through the same filter; they differ in whether the lists' words are moved to the front
 * first.
 */
#include "stimuli/WordOfARun.h"

#include "scripts/ScriptWords.h"
#include "stimuli/SoundFiles.h"

#include <algorithm>
#include <set>
#include <utility>

bool WordOfARun::Played() const
{
    return !SoundPathLeavesFolder(word);
}

std::string WordOfARun::Described() const
{
    switch (source) {
    case Source::ControlForm:
        return "the control form of test item " + std::to_string(entry);
    case Source::ViolatingForm:
        return "the violating form of test item " + std::to_string(entry);
    case Source::Filler:
        return "filler " + std::to_string(entry);
    case Source::Script:
        break;
    }
    // A script's word gets its description from role, which must be set: a string cannot be built
    // from a null pointer.
    return role;
}

std::vector<WordOfARun> WordsOfARun(const std::vector<TestItemEntry> &testItems,
                                    const std::vector<FillerEntry> &fillers)
{
    std::vector<WordOfARun> words;
    for (const ScriptWord &script : ScriptWords)
        words.push_back({script.word, WordOfARun::Source::Script, script.role});
    int n = 0;
    for (const TestItemEntry &item : testItems) {
        // Counted here and not taken from item.line, which stays 0 when a caller sets no line, as
        // CheckSoundFiles does.
        ++n;
        words.push_back({item.control, WordOfARun::Source::ControlForm, nullptr, n, item.line});
        words.push_back({item.violating, WordOfARun::Source::ViolatingForm, nullptr, n, item.line});
    }
    int m = 0;
    for (const FillerEntry &filler : fillers)
        words.push_back({filler.word, WordOfARun::Source::Filler, nullptr, ++m, filler.line});
    return words;
}

namespace {
std::vector<WordOfARun> PlayedOnce(std::vector<WordOfARun> words)
{
    std::vector<WordOfARun> played;
    std::set<std::string> seen;
    // A word is put into seen when it first comes, so a word named by two entries keeps the
    // description of the first.
    for (WordOfARun &w : words)
        if (w.Played() && seen.insert(w.word).second)
            played.push_back(std::move(w));
    return played;
}
} // namespace

std::vector<WordOfARun> PlayedWordsOfARun(const std::vector<TestItemEntry> &testItems,
                                          const std::vector<FillerEntry> &fillers)
{
    return PlayedOnce(WordsOfARun(testItems, fillers));
}

std::vector<WordOfARun> PlayedWordsOfARunListsFirst(const std::vector<TestItemEntry> &testItems,
                                                    const std::vector<FillerEntry> &fillers)
{
    std::vector<WordOfARun> words = WordsOfARun(testItems, fillers);
    // A plain partition could mix the words within each group. The move comes before the
    // duplicates are dropped, so a word that both a script and a list name is described as the
    // list's entry.
    std::stable_partition(words.begin(), words.end(),
                          [](const WordOfARun &w) { return !w.FromScript(); });
    return PlayedOnce(std::move(words));
}
