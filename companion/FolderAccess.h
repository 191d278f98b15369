#pragma once

#include "control/Files.h"
#include "control/ProcessStarter.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the companion asks of the system it runs on: files and folders by their paths, the speech
// program, its own folder. Paths are UTF-8, a word's Windows-1252 bytes in a sound's name
// included; each system has its implementation (companion/posix/, companion/windows/).
namespace companion {

// The program file the experiment is on this system.
extern const char *const ProgramFileName;

enum class FileState { Missing, NotAFile, Unreadable, Readable };

FileState StateOf(const std::string &path);
// Anything of that name, a link that leads nowhere included.
bool Exists(const std::string &path);
bool IsFolder(const std::string &path);
bool IsFile(const std::string &path);
// The file may be started as a program.
bool MayBeRun(const std::string &path);
// A new file can be made in the folder.
bool FolderTakesNewFiles(const std::string &folder);
// The file opens for appending, as the program opens Results.txt; nothing is written.
bool OpensForAppending(const std::string &path);
std::optional<std::string> ReadWhole(const std::string &path);

// Error numbers are the C library's (errno): AlreadyThere when a name is taken.
extern const int AlreadyThere;
extern const int InputOutputError;
std::string ErrorText(int error);

// Writes a new file of the folder under a hidden name first, then puts it under its name unless
// something of that name is there already. Returns 0, or the error number.
int WriteNewFile(const std::string &folder, const std::string &name, const std::string &bytes,
                 bool runnable);
// Writes a file of the folder under a hidden name (hiddenPrefix, then this process's tag) first,
// synced, then renames it over the file of that name, so the file is whole, old or new, at every
// moment. Returns 0, or the error number. (The stations that replace files are the POSIX ones.)
int ReplaceFile(const std::string &folder, const std::string &name, const std::string &bytes,
                bool runnable, const std::string &hiddenPrefix);
// Puts a finished file in place under its name, never replacing a file of that name; the
// finished file is gone afterwards in every case. Returns 0, AlreadyThere or the error number.
int PlaceWithoutReplacing(const std::string &from, const std::string &to);
void RemoveFile(const std::string &path);
// Makes the folder and those above it that are missing. Returns 0, or the error number.
int MakeFolders(const std::string &folder);
// Lets every user read the file, or list the folder and open what is in it, whatever the umask
// let its maker give; nothing is taken away. Returns 0, or the error number.
int LetEveryoneRead(const std::string &path);
// A name of this process's own for its hidden files.
std::string ProcessTag();

// The program folder's files as the experiment program itself reads them, and its process start.
std::unique_ptr<Files> ProgramFolderFiles();
std::unique_ptr<ProcessStarter> ProgramStarter();

// What the speech program said, and whether it succeeded.
struct SpeakerRun
{
    bool succeeded = false;
    std::string problem;
    // The speech program could not be started at all.
    bool notStarted = false;
};

// Without a speech program the rest of a new folder is made all the same, and the sounds it
// lacks are named (a PC with no speech program of ours: the lab records its own).
extern const bool RestIsMadeWithoutSpeech;

// Runs the speech program with its arguments as given (no shell) and the text on its standard
// input, so that no word can ever be read as an option, a file name or a command.
SpeakerRun RunSpeaker(const std::vector<std::string> &arguments, const std::string &text);

// The folder that holds the running program (the installed commands lie beside each other).
std::string OwnProgramFolder();

} // namespace companion
