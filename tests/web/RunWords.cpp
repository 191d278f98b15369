// run_words: the words a whole run with these two lists plays, as the experiment reckons them.
//
//   run_words TESTITEMS FILLERS
//
// Prints each played word once, one a line, as its bytes in the lists (the name of its sound
// without ".wav"): the experiment's own words first, then the lists' (PlayedWordsOfARun). The
// tests that make a study or a program folder of their own, and the page's benchmark, give it the
// sounds of what it prints.

#include "stimuli/WordListFile.h"
#include "stimuli/WordOfARun.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: run_words TESTITEMS FILLERS\n";
        return 2;
    }
    std::string lists[2];
    for (int i = 0; i < 2; ++i) {
        std::ifstream in(argv[i + 1], std::ios::binary);
        if (!in) {
            std::cerr << "run_words: cannot read " << argv[i + 1] << "\n";
            return 1;
        }
        lists[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<WordListProblem> problems;
    const std::vector<TestItemEntry> items = ParseTestItems(lists[0], problems);
    const std::vector<FillerEntry> fillers = ParseFillers(lists[1], problems);
    for (const WordOfARun &w : PlayedWordsOfARun(items, fillers))
        std::cout << w.word << '\n';
    return 0;
}
