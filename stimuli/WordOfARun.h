#pragma once

#include "stimuli/WordListFile.h"

#include <string>
#include <vector>

// A word a run plays, and where it comes from: one of the scripts, or an entry of a list.
struct WordOfARun
{
    enum class Source { Script, ControlForm, ViolatingForm, Filler };

    std::string word;
    Source source = Source::Script;
    // A script's word: what it is to the run ("the reference word", ...); none for a list's.
    const char *role = nullptr;
    // A list's word: the number of its test item or filler, from 1, and its line in the list.
    int entry = 0;
    int line = 0;

    bool FromScript() const { return source == Source::Script; }
    // What the word is to the run, as the messages about its sound name it: "the control form of
    // test item 2", "filler 1", "the reference word".
    std::string Described() const;
    // False for a word whose sound path would leave the program folder: the program never plays
    // it, and says so each time it comes instead.
    bool Played() const;
};

// Every word a run with these lists plays, once for each time a script or a list names it: the
// scripts' own words (the reference word first), then the control and the violating form of each
// test item, then each filler, in the lists' order.
std::vector<WordOfARun> WordsOfARun(const std::vector<TestItemEntry> &testItems,
                                    const std::vector<FillerEntry> &fillers);

// The words of WordsOfARun that are played, each once, where it first comes.
std::vector<WordOfARun> PlayedWordsOfARun(const std::vector<TestItemEntry> &testItems,
                                          const std::vector<FillerEntry> &fillers);

// The same words as a message about their sounds names them: the lists' words before the
// program's own, since a list is what an experimenter wrote and may have got wrong; each word
// once, where it first comes in that order.
std::vector<WordOfARun> PlayedWordsOfARunListsFirst(const std::vector<TestItemEntry> &testItems,
                                                    const std::vector<FillerEntry> &fillers);
