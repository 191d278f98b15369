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
    // A study folder of the records server: the server numbers the subjects and keeps the
    // records, and the page plays the sounds, so no program, player or Results.txt is looked at.
    bool forServer = false;
    bool CanRun() const { return problems.empty(); }
};

// The file that makes a folder a study of the records server, with the study's settings.
inline constexpr const char *OnlineSettingsFile = "online.json";

// True when folder holds online.json, so it is a study folder of the records server.
bool IsServerFolder(const std::string &folder);

// Looks at everything the program uses in folder as a run would: the two word lists, the sound of
// every word the run plays (the program's own words included), the player and Results.txt; for
// the records server (forServer) the lists and the sounds alone. The player is run once without a
// sound, as the program runs it at start-up, to try the sound output. Changes nothing in the
// folder.
FolderCheck CheckFolder(const std::string &folder, bool forServer = false);

// Prints the problems, one a line as FILE:LINE: message, and the warnings as FILE:LINE: warning:
// message, then the next subject number and the verdict, which names the folder by its full path.
// Returns true when a run can go through.
bool PrintFolderCheck(const FolderCheck &check, const std::string &folder, std::ostream &out);

// CheckFolder and PrintFolderCheck together; a folder is checked for the records server when
// forServer says so or when it holds online.json.
bool RunCheck(const std::string &folder, std::ostream &out, bool forServer = false);

} // namespace companion
