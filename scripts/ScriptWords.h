#pragma once

// A word the scripts show and play whatever the lists hold, and what it is to the run, as the
// program's messages name it.
struct ScriptWord
{
    const char *word;
    const char *role;
};

// The scripts take their own words from here, and so does every list of the words a run plays
// (WordsOfARun): the start-up check, the companion and the page.
inline constexpr ScriptWord ReferenceWord {"poik", "the reference word"};
// The first judgement phase's anchors: a word that sounds very strange as a word of English, and
// one that sounds just fine.
inline constexpr ScriptWord StrangeAnchorWord {"bzarshk",
                                               "an anchor word of the first judgement phase"};
inline constexpr ScriptWord FineAnchorWord {"kip", "an anchor word of the first judgement phase"};
// The practice words of each judgement phase, in the order they are given.
inline constexpr ScriptWord FirstPracticeWords[] = {
    {"fim", "a practice word of the first judgement phase"},
    {"psoop", "a practice word of the first judgement phase"},
    {"toing", "a practice word of the first judgement phase"},
    {"lvog", "a practice word of the first judgement phase"},
};
inline constexpr ScriptWord SecondPracticeWords[] = {
    {"lem", "a practice word of the second judgement phase"},
    {"gzah", "a practice word of the second judgement phase"},
    {"toip", "a practice word of the second judgement phase"},
    {"vegr", "a practice word of the second judgement phase"},
};

// All eleven: the reference word, then the others in the order a run first plays them.
inline constexpr ScriptWord ScriptWords[] = {
    ReferenceWord,          StrangeAnchorWord,      FineAnchorWord,         FirstPracticeWords[0],
    FirstPracticeWords[1],  FirstPracticeWords[2],  FirstPracticeWords[3],  SecondPracticeWords[0],
    SecondPracticeWords[1], SecondPracticeWords[2], SecondPracticeWords[3],
};
