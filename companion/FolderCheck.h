#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace companion {

// One thing that would stop or spoil a run, found in the program folder.
struct FolderProblem
{
    std::string file; // the file it is about, named inside the folder ("testitems.txt")
    std::size_t line = 0; // the line of that file, 0 when the problem is the file as a whole
    std::string message; // in UTF-8
};

struct FolderCheck
{
    std::vector<FolderProblem> problems;
    // What a run would go through with, but record otherwise than the lists seem to say (a value
    // with a decimal comma recorded as its leading number).
    std::vector<FolderProblem> warnings;
    std::size_t testItems = 0;
    std::size_t fillers = 0;
    std::size_t trials = 0;
    std::size_t soundsChecked = 0; // distinct words whose sound file was looked at
    // What the player found when it readied the sound output, when it did.
    std::string soundOutput;
    // The subject number the next run will get, when Results.txt lets it be known.
    std::optional<std::int32_t> nextSubject;
    bool CanRun() const { return problems.empty(); }
};

// Looks at everything the program uses in folder as a run would: the two word lists, the sound of
// every word the run plays (the program's own words included), the player and Results.txt. The
// player is run once without a sound, as the program runs it at start-up, to try the sound output.
// Changes nothing in the folder.
FolderCheck CheckFolder(const std::string &folder);

// Prints the problems, one a line as FILE:LINE: message, and the warnings as FILE:LINE: warning:
// message, then the next subject number and the verdict, which names the folder by its full path.
// Returns true when a run can go through.
bool PrintFolderCheck(const FolderCheck &check, const std::string &folder, std::ostream &out);

// CheckFolder and PrintFolderCheck together.
bool RunCheck(const std::string &folder, std::ostream &out);

} // namespace companion
