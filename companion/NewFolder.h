#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace companion {

struct NewFolderRequest
{
    std::string folder; // the program folder to make or complete
    std::string items; // the test items as the experimenter wrote them
    std::string fillers; // the fillers as the experimenter wrote them
    std::string voice; // an espeak-ng voice; empty for espeak-ng's own default
    std::string programFrom; // the folder that holds veltran and mplay32.exe to copy
    std::string speaker = "espeak-ng"; // the speech program, looked up on PATH without a '/'
    bool quiet = false; // no progress line while sounds are made
    bool progressInPlace = false; // the progress line is rewritten in place (a terminal)
    // A study folder for the records server: the lists, the sounds and an online.json with the
    // study's settings, but neither the program nor the player, which the server never uses.
    bool online = false;
};

// Makes a program folder ready for a subject, or completes one: copies the program and the
// player, writes the two lists in the program's code page, speaks a sound for every word a run
// plays that has none yet, then checks the folder as check does. Nothing that is already in the
// folder is overwritten. When a list would be refused by the program, or the program or the voice
// cannot be had, nothing is made at all. For the records server (online), an online.json with the
// default settings takes the place of the program and the player. Tells what it did and found on
// out, the progress of the sounds on progress. Returns the exit status: 0 when a run can go through
// in the folder.
int MakeProgramFolder(const NewFolderRequest &request, std::ostream &out, std::ostream &progress);

// The command `new` with its arguments: reads them, makes the folder, returns the exit status (2
// for a wrong command line). terminal: standard error is a terminal, so the progress line is
// rewritten in place.
int RunNew(const std::vector<std::string> &args, std::ostream &out, std::ostream &err,
           bool terminal);
// Its lines of the usage text.
const char *NewFolderUsage();

// The folder that holds the running program (the installed commands lie beside each other); each
// system finds it its own way (FolderAccess.h).
std::string OwnProgramFolder();

} // namespace companion
