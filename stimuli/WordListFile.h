#pragma once

#include <string>
#include <string_view>
#include <vector>

// The two word lists as the experimenter writes them, taken apart exactly as the program reads
// them: one entry a line, fields split at single TABs and taken as they stand.
struct TestItemEntry
{
    std::string control;
    std::string violating;
    std::string note;
    // The leading-number value of the fourth field, as text in the plain number form.
    std::string value;
    int line = 0;
};

struct FillerEntry
{
    std::string word;
    std::string note;
    float value = 0;
    int line = 0;
};

// Something in a list that stops a run, with the file and line it was found in (line 0 when it
// concerns the whole file).
struct WordListProblem
{
    std::string file;
    int line = 0;
    std::string message;
};

constexpr int MostTestItems = 50;
constexpr int MostFillers = 40;

// Take the entries of testitems.txt and fillers.txt from their contents. Entries beyond the
// tables' room are not taken; they and values too large to hold are told in problems.
std::vector<TestItemEntry> ParseTestItems(std::string_view contents,
                                          std::vector<WordListProblem> &problems);
std::vector<FillerEntry> ParseFillers(std::string_view contents,
                                      std::vector<WordListProblem> &problems);

// Problems of the two lists together: no trial at all, or no order that keeps the two forms of
// every test item apart.
std::vector<WordListProblem> CheckTrialCount(int testItemCount, int fillerCount);
