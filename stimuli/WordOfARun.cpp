#include "stimuli/WordOfARun.h"

#include "scripts/ScriptWords.h"
#include "stimuli/SoundFiles.h"

#include <set>

bool WordOfARun::played() const
{
    return !SoundPathLeavesFolder(word);
}

std::vector<WordOfARun> WordsOfARun(const std::vector<TestItemEntry> &testItems,
                                    const std::vector<FillerEntry> &fillers)
{
    std::vector<WordOfARun> words;
    for (const ScriptWord &script : ScriptWords)
        words.push_back({script.word, WordOfARun::Source::Script, script.role});
    int n = 0;
    for (const TestItemEntry &item : testItems) {
        ++n;
        words.push_back({item.control, WordOfARun::Source::ControlForm, nullptr, n, item.line});
        words.push_back({item.violating, WordOfARun::Source::ViolatingForm, nullptr, n, item.line});
    }
    int m = 0;
    for (const FillerEntry &filler : fillers)
        words.push_back({filler.word, WordOfARun::Source::Filler, nullptr, ++m, filler.line});
    return words;
}

std::vector<WordOfARun> PlayedWordsOfARun(const std::vector<TestItemEntry> &testItems,
                                          const std::vector<FillerEntry> &fillers)
{
    std::vector<WordOfARun> played;
    std::set<std::string> seen;
    for (WordOfARun &w : WordsOfARun(testItems, fillers))
        if (w.played() && seen.insert(w.word).second)
            played.push_back(std::move(w));
    return played;
}
