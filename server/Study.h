#pragma once

#include "RecordCheck.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// A study name: 1 to 64 of [A-Za-z0-9_-]. Nothing else names a folder under the studies folder.
bool IsStudyName(std::string_view name);

// What the server needs of one study folder to run sessions of it.
struct StudySettings
{
    // Test trials of a run (twice the test items and the fillers): a session ends with as many
    // "testing phase 2" records.
    std::int32_t trialCount = 0;
    // The lists a station of the study runs with, as the program reads them.
    StudyLists lists;
    // The two list files as they were read, and a digest that names this version of them: a
    // session keeps the version it started with, so that its records are checked against the
    // lists its page runs, even after the experimenter has changed the study's lists.
    std::string testItemsFile;
    std::string fillersFile;
    std::string listsDigest;
    std::string completionUrl;
    // The recruiting parameters kept with a session: the three always kept and the study's own.
    std::vector<std::string> recruitingParameters;

    // What the page does around the experiment, before its welcome screen (docs/online.md).
    // A tone to set the volume by; always played before a headphone screen.
    bool soundCheck = false;
    // The browser's full screen, asked for at the subject's first press.
    bool fullscreen = false;
    // "none", "huggins" or "antiphase"; its trials and how many of them must be right.
    std::string headphoneScreen = "none";
    std::int32_t headphoneTrials = 6;
    std::int32_t headphonePass = 5;
    // Where a subject who fails the headphone screen is sent; empty: nowhere.
    std::string screenOutUrl;
    // online.json's "state": whether the study starts sessions, unless the experimenter has set
    // it on the admin page since (the server's own then holds).
    bool open = true;
    // online.json's "max_subjects": once this many subjects have ended their run, no new one
    // starts; 0: no maximum.
    std::int64_t maxSubjects = 0;
};

// The query parameter of a study's pilot link (/s/STUDY/?pilot=KEY): never a recruiting
// parameter.
inline constexpr const char *PilotParameter = "pilot";

struct StudyLoad
{
    std::optional<StudySettings> settings;
    bool found = false;
    // Why the study cannot run, in plain words, when it is found and settings is empty.
    std::string problem;
    // Every word of a run whose sound cannot be played, what it is to the run and why.
    std::vector<std::string> unplayable;
};

// Reads a study folder's word lists with the program's own reader and its online.json, and
// checks every sound a run of it plays with the test the program makes at its start-up: a study
// with a sound missing or unplayable cannot run. A study is read again only when one of the
// files it was loaded from has changed since (or is added or gone); the files of a study that
// can run are looked at again at most every StudyLookedAtMostEvery, those of one that cannot on
// every call.
StudyLoad LoadStudy(const std::string &studiesFolder, const std::string &study);
// The same, shared rather than copied: what each record's check asks for.
std::shared_ptr<const StudyLoad> LoadedStudyOf(const std::string &studiesFolder,
                                               const std::string &study);

inline constexpr std::chrono::milliseconds StudyLookedAtMostEvery {500};

// The study's completion link for one session: each {NAME} in it, NAME one of the study's
// recruiting parameters, replaced by the session's value of it, percent-encoded (SONA's link ends
// in the subject's own survey code); a parameter the session was not given leaves nothing.
std::string CompletionLinkFor(const std::string &completionUrl,
                              const std::vector<std::pair<std::string, std::string>> &parameters);

// The digest that names one version of a study's two list files.
std::string ListsDigest(std::string_view testItemsFile, std::string_view fillersFile);
// The lists of a version a session kept, read as the study's own are; empty when the files do
// not read as lists.
std::optional<StudyLists> ListsOfFiles(const std::string &testItemsFile,
                                       const std::string &fillersFile);

// The names of the study folders under the studies folder, in name order.
std::vector<std::string> StudiesIn(const std::string &studiesFolder);

// A file of a folder, read whole. Only a plain file named directly in the folder is read:
// no "/" in the name, no symbolic link (the folder's own included), nothing but regular files.
struct FolderFile
{
    bool found = false;
    std::string bytes;
    int error = 0; // the file error number (control/Files.h) when it was not read
};
FolderFile ReadFolderFile(const std::string &folder, std::string_view name);

// The file names of a study that subjects may fetch: the two lists and the sounds.
bool IsServedStudyFile(std::string_view name);

// The study's consent form, shown by the page before anything else when the folder holds it.
inline constexpr std::string_view ConsentFile = "consent.html";
inline constexpr std::int32_t MostHeadphoneTrials = 30;

} // namespace server
