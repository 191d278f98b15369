#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace companion {

struct UpgradeRequest
{
    std::string folder; // the program folder to upgrade
    std::string programFrom; // the folder that holds the installed veltran and mplay32.exe
};

// What a program file says of itself when asked with --version: "veltran 0.1.0" gives "0.1.0".
// None when it says nothing of that form within a few seconds (a program from before --version,
// or no program of ours). It is started without a display it could open, so a program that does
// not know --version ends at once instead of beginning a run.
std::optional<std::string> ProgramVersion(const std::string &program);

// Replaces the folder's program and player by the installed ones, and writes its launcher anew;
// the word lists, the sounds, Results.txt and its backups are left as they are. Refuses, changing
// nothing, while the folder's program runs, and when the folder is no program folder. Each file
// is written beside its place and renamed over the old one, so that the folder holds a whole
// program and a whole player at every moment. Tells what it found and did on out. Returns the
// exit status: 0 when the folder has the installed program and player.
int UpgradeProgramFolder(const UpgradeRequest &request, std::ostream &out);

// The command `upgrade` with its arguments; 2 for a wrong command line.
int RunUpgrade(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);
// Its lines of the usage text.
const char *FolderUpgradeUsage();

} // namespace companion
