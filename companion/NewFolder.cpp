/*
 * Turns the arguments of the "new" command into a request and carries it out in phases that share
 * one FolderMaking. The early phases read the lists, look at the folder, work out which sounds it
 * lacks and try the voice; a failure there ends the run before anything is written. Once the
 * folder exists, a failed step only sets the status and the later steps still run, so that one
 * call completes as much as it can. What the folder already holds is kept and reported as such.
 * The closing report and the check of the folder then decide the exit code together with the
 * status.
 */
#include "NewFolder.h"

#include "FolderAccess.h"
#include "FolderCheck.h"
#include "ListConversion.h"
#include "StudyLauncher.h"

#include "stimuli/SoundFiles.h"
#include "stimuli/WordListFile.h"
#include "stimuli/WordOfARun.h"
#include "text/Windows1252.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

namespace companion {
namespace {

constexpr const char *PlayerFile = "mplay32.exe";
constexpr std::size_t LongestFileName = 255;
// The settings of a new study of the records server: no completion link yet, and the recruiting
// parameters the server always keeps, written out so that the experimenter sees what to change.
constexpr const char *DefaultOnlineSettings = "{\n"
                                              "  \"completion_url\": \"\",\n"
                                              "  \"recruiting_parameters\": [\"PROLIFIC_PID\", "
                                              "\"STUDY_ID\", \"SESSION_ID\"]\n"
                                              "}\n";

// Words are held in the lists' Windows-1252 bytes, while messages are written in UTF-8.
std::string Shown(const std::string &word)
{
    return "\"" + Windows1252ToUtf8(word) + "\"";
}

std::string Path(const std::string &folder, const std::string &name)
{
    return folder + "/" + name;
}

// Used for the trial and for the real sounds alike, so that the trial tests the very voice the
// sounds will be made with. Without a voice no -v is passed, and the speech program uses its
// default.
std::vector<std::string> SpeakerArguments(const NewFolderRequest &request)
{
    std::vector<std::string> arguments {request.speaker};
    if (!request.voice.empty()) {
        arguments.push_back("-v");
        arguments.push_back(request.voice);
    }
    return arguments;
}

// One of the two lists: what the experimenter gave, and what the folder will hold.
struct List
{
    std::string name; // in the folder: testitems.txt or fillers.txt
    std::string given; // the experimenter's file
    ConvertedList converted;
    std::optional<std::string> inFolder; // the folder's own list, when it has one already
    // Kept apart from inFolder because a list can exist and yet fail to be read: inFolder is then
    // empty, but WriteTheLists still leaves the file alone.
    bool folderHasOne = false;
    // The folder's own list comes first because it is the one that stays in the folder; the sounds
    // have to match its words, not those of a list that will not be written.
    const std::string &Effective() const { return inFolder ? *inFolder : converted.bytes; }
};

// Reads, converts and parses the experimenter's list as the program would read it. Prints every
// problem as FILE:LINE: message and returns false when the program would refuse the list.
bool PrepareList(List &list, std::ostream &out)
{
    // An empty result says only that reading failed, so the kind of failure is worked out
    // afterwards from what stands at that path.
    const std::optional<std::string> contents = ReadWhole(list.given);
    if (!contents) {
        out << list.given << ": cannot be read"
            << (Exists(list.given) ? (IsFolder(list.given) ? " (a folder)" : " (permissions?)")
                                   : " (no such file)")
            << ".\n";
        return false;
    }
    list.converted = ConvertToWindows1252(*contents);
    for (const EncodingProblem &p : list.converted.problems) {
        out << list.given;
        if (p.line > 0)
            out << ":" << p.line;
        out << ": " << p.message << "\n";
    }
    // The converted bytes may be used only when there are no problems, since a letter without a
    // Windows-1252 byte is left out of them.
    return list.converted.problems.empty();
}

// The parsers name a list as it is called in the folder; the experimenter is told the path of the
// file they gave, which is the one to edit. A problem that carries neither list's name is put down
// to both.
void PrintListProblems(const std::vector<WordListProblem> &problems, const List &items,
                       const List &fillers, std::ostream &out)
{
    for (const WordListProblem &p : problems) {
        if (p.file == items.name)
            out << items.given;
        else if (p.file == fillers.name)
            out << fillers.given;
        else
            out << items.given << " and " << fillers.given;
        if (p.line > 0)
            out << ":" << p.line;
        out << ": " << p.message << "\n";
    }
}

// A word of the run, and where it comes from.
struct RunWord
{
    std::string word;
    std::string where; // "testitems.txt:3" or "the program"
};

// Works from the effective lists, so LookAtFolder must have read the folder's own lists before
// this is called.
std::vector<RunWord> WordsOfRun(const List &items, const List &fillers)
{
    std::vector<WordListProblem> ignored; // told by the check of the folder
    const std::vector<TestItemEntry> itemEntries = ParseTestItems(items.Effective(), ignored);
    const std::vector<FillerEntry> fillerEntries = ParseFillers(fillers.Effective(), ignored);
    std::vector<RunWord> words;
    for (const WordOfARun &w : WordsOfARun(itemEntries, fillerEntries)) {
        // These words stand in no list, so there is no line to point to.
        if (w.FromScript())
            words.push_back({w.word, "the program"});
        else
            words.push_back({w.word,
                             (w.source == WordOfARun::Source::Filler ? fillers.name : items.name)
                                 + ":" + std::to_string(w.line)});
    }
    return words;
}

// Why a word gets no sound from here, or empty when it can get one.
std::string NotSpoken(const std::string &word)
{
    if (word.empty())
        return "an empty word has nothing to speak";
    if (SoundPathLeavesFolder(word))
        return "its sound path would leave the program folder, so the program never plays it";
    // The 4 is for ".wav": a word of 251 bytes makes a name of exactly 255 and passes, one of 252
    // is turned away.
    if (word.size() + 4 > LongestFileName)
        return "the word is too long for a file name";
    return {};
}

// Shows how far the speaking has come, either on one terminal line that is rewritten or as a line
// for each word, which suits output kept in a file.
class Progress
{
public:
    Progress(std::ostream &out, bool quiet, bool inPlace, std::size_t total)
        : out(out)
        , quiet(quiet)
        , inPlace(inPlace)
        , total(total)
    {
    }
    void Show(std::size_t done, const std::string &word)
    {
        if (quiet)
            return;
        const std::string text = "Making sounds: " + std::to_string(done) + " of "
            + std::to_string(total) + " " + Shown(word);
        // The carriage return goes back to the start of the line, and the escape sequence erases
        // what a longer word before this one left behind on the right.
        if (inPlace)
            out << "\r" << text << "\x1b[K" << std::flush;
        else
            out << text << "\n" << std::flush;
    }
    // Clears the rewritten line so that a message does not start in the middle of it. It may be
    // called more than once: the next Show draws the line again.
    void End()
    {
        if (!quiet && inPlace)
            out << "\r\x1b[K" << std::flush;
    }

private:
    std::ostream &out;
    bool quiet;
    bool inPlace;
    std::size_t total;
};

std::string Joined(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

namespace {

// What making one folder found and did, from phase to phase.
struct FolderMaking
{
    explicit FolderMaking(const NewFolderRequest &request)
        : request(request)
        , folder(request.folder)
    {
    }
    // Must stay declared before items and fillers, whose initializers read it. Both references
    // point into the caller's request, which has to outlive this object.
    const NewFolderRequest &request;
    const std::string &folder;
    List items {"testitems.txt", request.items, {}, {}, false};
    List fillers {"fillers.txt", request.fillers, {}, {}, false};
    std::vector<std::string> toCopy; // the program's files the folder lacks
    std::vector<RunWord> toSpeak; // the words whose sounds the folder lacks, each once
    std::vector<RunWord> unspoken; // the sounds no speech program could make here
    std::vector<std::string> notSpoken; // the words that get no sound, and why
    std::size_t soundsKept = 0;
    std::size_t soundsMade = 0;
    std::vector<std::string> made;
    std::vector<std::string> madeFiles; // the names of the files made, sounds included
    std::vector<std::string> kept;
    // Becomes 1 at the first step that fails after the making has begun, and is not set back:
    // later successes do not hide an earlier failure.
    int status = 0;
};

// The lists first: one the program would refuse stops everything before anything is made.
bool ReadLists(FolderMaking &m, std::ostream &out)
{
    // Both lists are prepared before either result is tested, so that one run tells the problems
    // of both.
    const bool itemsRead = PrepareList(m.items, out);
    const bool fillersRead = PrepareList(m.fillers, out);
    if (!itemsRead || !fillersRead)
        return false;
    std::vector<WordListProblem> listProblems;
    // It is the given lists that are checked here, not the effective ones: the folder has not been
    // looked at yet. Problems of both lists and of their trial count are gathered before any is
    // printed.
    const auto testItems = ParseTestItems(m.items.converted.bytes, listProblems);
    const auto fillerEntries = ParseFillers(m.fillers.converted.bytes, listProblems);
    for (const WordListProblem &p : CheckTrialCount(static_cast<int>(testItems.size()),
                                                    static_cast<int>(fillerEntries.size())))
        listProblems.push_back(p);
    if (listProblems.empty())
        return true;
    PrintListProblems(listProblems, m.items, m.fillers, out);
    out << "The program would refuse " << (listProblems.size() == 1 ? "this" : "these") << ".\n";
    return false;
}

// What the folder holds already, and whether the program and the player can be had to copy.
bool LookAtFolder(FolderMaking &m, std::ostream &out)
{
    // A folder that does not exist yet is no obstacle, as MakeTheFolder makes it later; a plain
    // file of that name is.
    if (Exists(m.folder) && !IsFolder(m.folder)) {
        out << m.folder << ": there is something other than a folder of that name.\n";
        return false;
    }
    for (List *list : {&m.items, &m.fillers}) {
        const std::string path = Path(m.folder, list->name);
        list->folderHasOne = Exists(path);
        if (list->folderHasOne)
            list->inFolder = ReadWhole(path);
    }
    for (const char *name : {ProgramFileName, PlayerFile}) {
        // An online folder gets neither file, and one the folder already has need not be found
        // elsewhere, so a complete folder can be completed again without a source.
        if (m.request.online || Exists(Path(m.folder, name)))
            continue;
        if (!IsFile(Path(m.request.programFrom, name))) {
            out << Path(m.request.programFrom, name)
                << ": not found, so the folder cannot get its copy (--from names a folder that "
                   "holds the program and the player).\n";
            return false;
        }
        m.toCopy.push_back(name);
    }
    return true;
}

// The sounds the folder lacks, each word once.
void FindSoundsToMake(FolderMaking &m)
{
    std::set<std::string> seen;
    for (const RunWord &w : WordsOfRun(m.items, m.fillers)) {
        // A word met again is skipped, since one file serves all its places. If "poik" stands in
        // testitems.txt:3 and again in fillers.txt:7, only the first is kept, and messages about
        // its sound point there.
        if (!seen.insert(w.word).second)
            continue;
        // This test comes before the look at the disk, so that no path is built from a word that
        // is empty, too long or leads out of the folder.
        if (const std::string why = NotSpoken(w.word); !why.empty())
            m.notSpoken.push_back(w.where + ": " + Shown(w.word) + " gets no sound: " + why + ".");
        else if (Exists(Path(m.folder, w.word + ".wav")))
            ++m.soundsKept;
        else
            m.toSpeak.push_back(w);
    }
}

// The voice is tried once before anything is made, so that a voice espeak-ng does not know
// leaves no half-made folder behind.
bool TryTheVoice(FolderMaking &m, std::ostream &out)
{
    // A folder that already has its sounds can be completed on a machine without a speech program.
    if (m.toSpeak.empty())
        return true;
    // A short text is spoken with -q, which makes espeak-ng produce no sound, and with --stdin,
    // which is also how the real words reach it.
    std::vector<std::string> trial = SpeakerArguments(m.request);
    trial.push_back("-q");
    trial.push_back("--stdin");
    const SpeakerRun tried = RunSpeaker(trial, "poik");
    if (tried.succeeded)
        return true;
    // Only a speech program that did not start at all is passed over here. One that started and
    // failed, for instance over an unknown voice, stops the making on every platform.
    if (tried.notStarted && RestIsMadeWithoutSpeech) {
        // The sounds are then the lab's own recordings: the folder is made all the same, and
        // every sound it still lacks is named.
        out << "No sound can be spoken here: " << tried.problem << ".\n";
        m.unspoken = std::move(m.toSpeak);
        // A vector that has been moved from is not promised to be empty. It must be, so that
        // SpeakTheSounds has nothing left to do.
        m.toSpeak.clear();
        return true;
    }
    out << "The sounds cannot be made: " << tried.problem << ".\n";
    // The advice to install depends on these words standing in the problem's text; a problem
    // worded otherwise is printed without it.
    if (tried.problem.find("could not be started") != std::string::npos)
        out << "Install espeak-ng (apt-get install espeak-ng), or put the sounds in "
               "the folder yourself.\n";
    return false;
}

// The last phase that can still end in "Nothing was made"; from here on, failures go into the
// status instead.
bool MakeTheFolder(const FolderMaking &m, std::ostream &out)
{
    const int error = MakeFolders(m.folder);
    if (error == 0)
        return true;
    out << m.folder << ": the folder cannot be made (" << ErrorText(error) << ").\n";
    return false;
}

// Goes through the same two names as LookAtFolder. A name missing from toCopy was found in the
// folder there, so it is reported as kept and its source is not read.
void CopyTheProgram(FolderMaking &m, std::ostream &out)
{
    if (m.request.online)
        return;
    for (const char *name : {ProgramFileName, PlayerFile}) {
        if (std::find(m.toCopy.begin(), m.toCopy.end(), name) == m.toCopy.end()) {
            m.kept.push_back(name);
            continue;
        }
        const std::optional<std::string> bytes = ReadWhole(Path(m.request.programFrom, name));
        // A source that cannot be read brings no error code of its own, so a general input/output
        // error stands in for it and both failures share one message.
        const int failed = bytes ? WriteNewFile(m.folder, name, *bytes, true) : InputOutputError;
        if (failed != 0) {
            out << name << ": could not be copied (" << ErrorText(failed) << ").\n";
            m.status = 1;
        } else {
            // Not added to madeFiles, which only LetTheServerRead uses, and that does nothing
            // unless the folder is online, when no program is copied.
            m.made.push_back(name);
        }
    }
}

void WriteTheLists(FolderMaking &m, std::ostream &out)
{
    for (List *list : {&m.items, &m.fillers}) {
        // Decided by what LookAtFolder found, so the list that was left in place is the same one
        // the sounds were chosen from.
        if (list->folderHasOne) {
            m.kept.push_back(list->name);
            // Bytes are compared after conversion: a UTF-8 file given again for a folder that
            // holds its Windows-1252 form counts as the same list and brings no message.
            if (list->inFolder && *list->inFolder != list->converted.bytes) {
                out << list->name << ": the folder's own list differs from " << list->given
                    << "; it is left as it was, and its words are the ones given sounds.\n";
                // The conversion is run only for its verdict on the encoding; its bytes are
                // dropped, as the folder's list is not rewritten.
                if (ConvertToWindows1252(*list->inFolder).from != ListEncoding::Windows1252)
                    out << list->name << ": it is not in Windows-1252; move it out of the folder "
                        << "and give it to new as the list, which converts it.\n";
            }
            continue;
        }
        const int failed = WriteNewFile(m.folder, list->name, list->converted.bytes, false);
        if (failed != 0) {
            out << list->name << ": could not be written (" << ErrorText(failed) << ").\n";
            m.status = 1;
            continue;
        }
        m.made.push_back(list->name);
        // made feeds the closing report and madeFiles the opening of permissions; a file missing
        // from the second would keep whatever access the umask gave it.
        m.madeFiles.push_back(list->name);
        if (list->converted.from == ListEncoding::Utf8)
            out << list->name << ": written from " << list->given
                << ", converted from UTF-8 to Windows-1252.\n";
        else if (list->converted.from == ListEncoding::Utf16)
            out << list->name << ": written from " << list->given
                << ", converted from UTF-16 to Windows-1252.\n";
    }
}

// Settings already there are kept unread, as the experimenter may have put the completion link in
// them.
void WriteTheOnlineSettings(FolderMaking &m, std::ostream &out)
{
    if (!m.request.online)
        return;
    if (Exists(Path(m.folder, OnlineSettingsFile))) {
        m.kept.push_back(OnlineSettingsFile);
        return;
    }
    const int failed = WriteNewFile(m.folder, OnlineSettingsFile, DefaultOnlineSettings, false);
    if (failed != 0) {
        out << OnlineSettingsFile << ": could not be written (" << ErrorText(failed) << ").\n";
        m.status = 1;
        return;
    }
    m.made.push_back(OnlineSettingsFile);
    m.madeFiles.push_back(OnlineSettingsFile);
    out << OnlineSettingsFile
        << ": written with the default settings: no completion link yet (set completion_url to "
           "the link the recruiting platform gives), and the recruiting parameters PROLIFIC_PID, "
           "STUDY_ID and SESSION_ID kept with each session.\n";
}

void SpeakTheSounds(FolderMaking &m, std::ostream &out, std::ostream &progress)
{
    Progress shown(progress, m.request.quiet, m.request.progressInPlace, m.toSpeak.size());
    // Each sound is first written under this name in the folder and gets its word's name only when
    // it is finished, so a failed run leaves no broken file that a later run would take for a
    // sound already there. The process tag keeps two runs on one folder from sharing the file.
    const std::string hidden = Path(m.folder, ".new-sound-" + ProcessTag() + ".wav");
    for (std::size_t k = 0; k < m.toSpeak.size(); ++k) {
        const RunWord &w = m.toSpeak[k];
        shown.Show(k + 1, w.word);
        // The file espeak-ng writes is named without the word; the word reaches it as text only.
        std::vector<std::string> arguments = SpeakerArguments(m.request);
        arguments.insert(arguments.end(), {"-w", hidden, "--stdin"});
        // Whatever the word before left behind has to go, or the IsFile test below could take an
        // old sound for this word's.
        RemoveFile(hidden);
        const SpeakerRun run = RunSpeaker(arguments, Windows1252ToUtf8(w.word));
        // Success alone is not enough: the speech program may end well and still have written no
        // file.
        if (!run.succeeded || !IsFile(hidden)) {
            shown.End();
            out << w.where << ": the sound of " << Shown(w.word) << " could not be made"
                << (run.succeeded ? "" : ": " + run.problem) << ".\n";
            RemoveFile(hidden);
            m.status = 1;
            // One word that fails does not hold up the others; the status remembers it.
            continue;
        }
        const int failed = PlaceWithoutReplacing(hidden, Path(m.folder, w.word + ".wav"));
        // The sound was missing when FindSoundsToMake looked and has appeared since. The one in
        // the folder wins and is counted as kept, which is not a failure.
        if (failed == AlreadyThere) {
            ++m.soundsKept;
        } else if (failed != 0) {
            shown.End();
            out << w.where << ": the sound of " << Shown(w.word) << " could not be put in place ("
                << ErrorText(failed) << ").\n";
            m.status = 1;
        } else {
            ++m.soundsMade;
            m.madeFiles.push_back(w.word + ".wav");
        }
    }
    shown.End();
}

// The records server runs as a user of its own (the service's), not as the one who made the study:
// the study's folder and what was made in it are opened to every user, whatever the umask, as
// everything in it is sent to any subject's browser anyway.
void LetTheServerRead(FolderMaking &m, std::ostream &out)
{
    if (!m.request.online)
        return;
    // The folder itself comes first, then only what this run made: the access to files that were
    // there before is left as their owner set it.
    std::vector<std::string> paths {m.folder};
    for (const std::string &name : m.madeFiles)
        paths.push_back(Path(m.folder, name));
    for (const std::string &path : paths) {
        const int failed = LetEveryoneRead(path);
        if (failed != 0) {
            out << path << ": cannot be opened to the records server's user (" << ErrorText(failed)
                << ").\n";
            m.status = 1;
        }
    }
}

// Adds its own entries to made and kept before printing them, so it must run once, after every
// step that fills them.
void TellWhatWasDone(FolderMaking &m, std::ostream &out)
{
    // Nothing here writes this file; it is named so that the experimenter sees that results
    // already recorded were not touched.
    if (Exists(Path(m.folder, "Results.txt")))
        m.kept.push_back("Results.txt");
    // Sounds are given as one number, such as "12 sounds", and not by name, as there can be one
    // for each word of the run.
    if (m.soundsMade > 0)
        m.made.push_back(std::to_string(m.soundsMade) + (m.soundsMade == 1 ? " sound" : " sounds"));
    if (m.soundsKept > 0)
        m.kept.push_back(std::to_string(m.soundsKept) + (m.soundsKept == 1 ? " sound" : " sounds"));
    for (const std::string &line : m.notSpoken)
        out << line << "\n";
    for (const RunWord &w : m.unspoken)
        out << w.where << ": the sound of " << Shown(w.word) << " is missing: put "
            << Shown(w.word + ".wav") << " in the folder.\n";
    if (!m.unspoken.empty()) {
        out << m.unspoken.size() << (m.unspoken.size() == 1 ? " sound is" : " sounds are")
            << " missing.\n";
        // Sounds that are still to be supplied make the command fail, although the rest of the
        // folder was made. The caller reads the status only after this.
        m.status = 1;
    }
    out << "Made in " << m.folder << ": " << (m.made.empty() ? "nothing" : Joined(m.made)) << ".\n";
    if (!m.kept.empty())
        out << "Left as it was: " << Joined(m.kept) << ".\n";
}

} // namespace

// Returns 0 when every step succeeded and the finished folder passes its check, otherwise 1.
// Findings go to out and the running count of sounds to progress, so the two can be sent to
// different places.
int MakeProgramFolder(const NewFolderRequest &request, std::ostream &out, std::ostream &progress)
{
    FolderMaking m(request);
    // Everything that could stop the making is found out before anything is made.
    const bool canMake = ReadLists(m, out) && LookAtFolder(m, out);
    // Needs both phases before it: the lists must have parsed, and the folder's own lists must
    // have been read, as they take the place of the given ones.
    if (canMake)
        FindSoundsToMake(m);
    // The order matters: the voice is tried while there is still no folder, and the folder is made
    // only once nothing else stands in the way.
    if (!canMake || !TryTheVoice(m, out) || !MakeTheFolder(m, out)) {
        out << "Nothing was made.\n";
        return 1;
    }
    CopyTheProgram(m, out);
    WriteTheLists(m, out);
    WriteTheOnlineSettings(m, out);
    SpeakTheSounds(m, out, progress);
    // Has to follow every step that writes, as it opens only the names they have put in madeFiles.
    LetTheServerRead(m, out);
    // A study folder of the records server holds no program for a launcher to start.
    if (!request.online)
        PutStudyLauncher(m.folder, false, m.made, m.kept, out);
    TellWhatWasDone(m, out);
    // The check runs even after a failed step, so the experimenter also learns what the folder
    // still lacks as a whole.
    const bool ready = RunCheck(m.folder, out, request.online);
    return ready && m.status == 0 ? 0 : 1;
}

// Printed both as help and after a wrong call; an option added to RunNew has to be added here by
// hand.
constexpr const char *NewUsage
    = "  veltran-companion new FOLDER --items FILE --fillers FILE [--voice NAME] [--quiet]\n"
      "                         [--from DIR | --online]\n"
      "      Makes FOLDER a program folder ready for a subject, or completes it: the program\n"
      "      and the player, the two lists (checked as the program reads them; UTF-8 is\n"
      "      converted to Windows-1252), and a sound spoken by espeak-ng for every word a\n"
      "      run plays that has none. Never overwrites what the folder holds. Then checks\n"
      "      the folder. --from DIR takes the program and the player from DIR (default:\n"
      "      the folder of this command). --online makes a study folder for veltran-server\n"
      "      instead: the lists, the sounds and an online.json with the default settings,\n"
      "      without the program and the player.\n";

const char *NewFolderUsage()
{
    return NewUsage;
}

// Returns 2 for a call that cannot be understood, before anything is read or made, and otherwise
// the result of MakeProgramFolder. Progress is sent to err, so that out holds only the findings.
int RunNew(const std::vector<std::string> &args, std::ostream &out, std::ostream &err,
           bool terminal)
{
    NewFolderRequest request;
    request.progressInPlace = terminal;
    // Takes the argument after the option and moves i onto it, so that the loop does not meet it
    // again as a folder. The value is taken as it stands, even when it begins with a dash.
    const auto value = [&](std::size_t &i, std::string &into) {
        if (i + 1 == args.size()) {
            err << args[i] << " needs a value.\n";
            return false;
        }
        into = args[++i];
        return true;
    };
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        bool ok = true;
        if (a == "--items")
            ok = value(i, request.items);
        else if (a == "--fillers")
            ok = value(i, request.fillers);
        else if (a == "--voice")
            ok = value(i, request.voice);
        else if (a == "--from")
            ok = value(i, request.programFrom);
        else if (a == "--quiet")
            request.quiet = true;
        else if (a == "--online")
            request.online = true;
        else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" does not come here: it is taken as a folder's name.
            err << "Unknown option " << a << ".\n";
            ok = false;
        } else
            folders.push_back(a);
        if (!ok)
            return 2;
    }
    // Folders are gathered rather than overwritten, so that a second one, perhaps from a name with
    // an unquoted space, is refused instead of silently replacing the first.
    if (folders.size() != 1 || request.items.empty() || request.fillers.empty()) {
        err << "new needs one folder, --items FILE and --fillers FILE.\n" << NewUsage;
        return 2;
    }
    if (request.online && !request.programFrom.empty()) {
        err << "--online makes a folder without the program: --from has nothing to give it.\n";
        return 2;
    }
    request.folder = folders[0];
    // Path puts in its own slash, so "study//" becomes "study". The size test keeps "/" from being
    // emptied.
    while (request.folder.size() > 1 && request.folder.back() == '/')
        request.folder.pop_back();
    // Filled in only after the test above; done earlier, the default would look like a --from
    // given together with --online.
    if (request.programFrom.empty())
        request.programFrom = OwnProgramFolder();
    return MakeProgramFolder(request, out, err);
}

} // namespace companion
