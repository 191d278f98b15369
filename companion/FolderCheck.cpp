/*
 * Looks through a folder for what would stop or spoil a run, and prints it with a verdict.
 * CheckFolder reads and parses both word lists, sets aside the lines whose bytes or missing TABs
 * make their words meaningless, and has SoundChecker look up the sounds of the words that remain.
 * Unless the folder is for the records server, it then runs the player once and reads Results.txt
 * for the next subject number. Findings gather in one FolderCheck, problems apart from warnings,
 * and most steps carry on after a problem so that one check tells as much as it can.
 * PrintFolderCheck turns the result into text.
 */
#include "FolderCheck.h"

#include "FolderAccess.h"
#include "ListEncoding.h"

#include "results/SubjectNumbering.h"
#include "stimuli/SoundFiles.h"
#include "stimuli/WordListFile.h"
#include "stimuli/WordOfARun.h"
#include "text/FieldSplitters.h"
#include "text/NumberText.h"
#include "text/TextLines.h"
#include "text/Windows1252.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace companion {
namespace {

// Words are kept in the lists' Windows-1252 bytes and become UTF-8 only here, for messages. Paths
// to sounds must be built from the unconverted word.
std::string Quoted(const std::string &word)
{
    return "\"" + Windows1252ToUtf8(word) + "\"";
}

std::string Path(const std::string &folder, const std::string &name)
{
    return folder + "/" + name;
}

bool ReadFile(const std::string &path, std::string &contents)
{
    std::optional<std::string> read = ReadWhole(path);
    if (!read)
        return false;
    contents = std::move(*read);
    return true;
}

// One word of a list, and where it stands.
struct ListedWord
{
    // In the list's own bytes, since the sound's file name is made from them.
    std::string word;
    std::string file;
    // Counted from 1, as in the messages.
    std::size_t line;
    std::string role;
    // The line holds no TAB, so the word is the whole line.
    bool wholeLine = false;
};

// Counts bytes, so it has to be applied before Quoted: in Windows-1252 a letter is one byte,
// whereas a cut in UTF-8 text could split a letter.
std::string Shortened(const std::string &text)
{
    return text.size() > 40 ? text.substr(0, 40) + "..." : text;
}

// A value field that is not wholly a number: what the program records in its place.
std::optional<std::string> ValueWarning(const std::string &field, const std::string &recorded)
{
    // recorded is what the program stores for the field, passed in by the caller because the two
    // lists keep their values in different forms.
    if (field.empty())
        return "has no value: the program records " + recorded;
    // A number that reaches the end of the field needs no warning. The length must also be above
    // 0, or a field without a number could not be told from one that was read.
    const LeadingNumber number = ReadLeadingNumber(field);
    if (number.length > 0 && number.length == field.size())
        return std::nullopt;
    std::string warning = "the value " + Quoted(Shortened(field))
        + " is not wholly a number: the program records " + recorded;
    // A comma is looked for first, as the likeliest slip: for "3,5" the advice is to write "3.5".
    // Only the first comma is replaced in the suggestion.
    const std::size_t comma = field.find(',');
    if (comma != std::string::npos) {
        std::string pointed = field;
        pointed[comma] = '.';
        warning += " (the decimal point is always \".\"; write " + Quoted(Shortened(pointed)) + ")";
    } else if (number.length == 0) {
        warning += " (the field does not begin with a number)";
    } else {
        warning += " (what follows the number is not read)";
    }
    return warning;
}

// The contents of one word list, or a problem when the program could not read it.
bool ReadList(const std::string &folder, const std::string &name, std::string &contents,
              std::vector<FolderProblem> &problems)
{
    // The state is asked before the file is opened, so each cause gets its own message and
    // something that is not a file is never read. On every false return contents stays as the
    // caller passed it.
    switch (StateOf(Path(folder, name))) {
    case FileState::Missing:
        problems.push_back({name, 0, "missing: the program cannot start without it"});
        return false;
    case FileState::NotAFile:
        problems.push_back({name, 0, "not a file: the program cannot read it"});
        return false;
    case FileState::Unreadable:
        problems.push_back({name, 0, "cannot be read (permissions?): the program cannot start"});
        return false;
    case FileState::Readable:
        break;
    }
    // A file that looked readable a moment ago can still fail when it is read.
    if (!ReadFile(Path(folder, name), contents)) {
        problems.push_back({name, 0, "cannot be read: the program cannot start"});
        return false;
    }
    return true;
}

void Add(const std::vector<WordListProblem> &found, std::vector<FolderProblem> &problems)
{
    for (const WordListProblem &p : found)
        problems.push_back({p.file, static_cast<std::size_t>(p.line), p.message});
}

// Looks up each distinct word once and remembers the answer, so a word that stands on several
// lines costs one look at the disk. One checker has to serve the whole folder check for the count
// of sounds to be right.
class SoundChecker
{
public:
    explicit SoundChecker(std::string folder)
        : folder(std::move(folder))
    {
    }

    // Why the word's sound cannot be played, or empty when it can.
    const std::string &Problem(const std::string &word)
    {
        // try_emplace adds an empty answer only for a word not seen before, and Look then fills
        // it. Entries of a std::map do not move when others are added, so the returned reference
        // stays valid as long as the checker lives.
        auto [found, added] = seen.try_emplace(word);
        if (added)
            found->second = Look(word);
        return found->second;
    }
    // Counts different words, not lines: a word used three times is one sound.
    std::size_t Checked() const { return seen.size(); }

private:
    // Returns the problem as the end of a sentence, such as "is missing", which callers put after
    // the name of the word or the sound.
    std::string Look(const std::string &word)
    {
        const std::string path = Path(folder, word + ".wav");
        // A pipe or a device under a sound's name is not read at all: reading it could wait
        // for ever.
        if (StateOf(path) == FileState::NotAFile)
            return "is not a file";
        // The program's own test of a sound, through the same files.
        std::string problem = SoundFileProblem(*files, path);
        // Depends on the exact wording SoundFileProblem returns; with another text the hint about
        // the UTF-8 name would no longer be added.
        if (problem == "is missing")
            problem += UnderItsUtf8Name(word);
        return problem;
    }

    // This system writes file names in UTF-8, so a sound saved for a word with letters beyond
    // ASCII is often there under the UTF-8 spelling of the word, which the program never asks
    // for: it asks for the name in the list's own bytes.
    std::string UnderItsUtf8Name(const std::string &word) const
    {
        // A word of ASCII letters alone is the same in both encodings, so there is no second name
        // to look for.
        const std::string utf8 = Windows1252ToUtf8(word);
        if (utf8 == word || StateOf(Path(folder, utf8 + ".wav")) != FileState::Readable)
            return {};
        // The new name is written for the shell's $'...' form, with bytes from 0x80 up, quotes and
        // backslashes as hex. An "é" is the byte e9 in Windows-1252: its upper half 14 picks "e",
        // its lower half 9 picks "9", giving \xe9.
        std::string escaped;
        for (const char c : word + ".wav") {
            const auto b = static_cast<unsigned char>(c);
            if (b >= 0x80 || c == '\'' || c == '\\') {
                static const char digits[] = "0123456789abcdef";
                escaped += std::string("\\x") + digits[b >> 4] + digits[b & 15];
            } else {
                escaped += c;
            }
        }
        // The old name stands in plain single quotes, which cannot hold a single quote. Each one
        // therefore becomes '\'': close, an escaped quote, open again.
        std::string quoted;
        for (const char c : utf8 + ".wav")
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return ", but it is there under the wrong name: the file is named in UTF-8, and the "
               "program looks for the name in the list's Windows-1252 bytes. Rename it: mv '"
            + quoted + "' $'" + escaped + "'";
    }

    std::string folder;
    std::unique_ptr<Files> files = ProgramFolderFiles();
    // From a word to its problem; an empty problem means the sound can be played, and is
    // remembered too.
    std::map<std::string, std::string> seen;
};

// Adds at most one problem for each listed word, under the line it stands on, so a word used on
// two lines is told twice although its sound is looked up once.
void CheckWords(const std::vector<ListedWord> &words, SoundChecker &sounds,
                std::vector<FolderProblem> &problems)
{
    for (const ListedWord &w : words) {
        const std::string what = w.role + " " + Quoted(w.word);
        if (SoundPathLeavesFolder(w.word)) {
            problems.push_back({w.file, w.line,
                                what
                                    + ": its sound path would leave the program folder, so the "
                                      "program refuses to play it"});
            // The path is never looked at, so such a word is not among the sounds counted either.
            continue;
        }
        const std::string &problem = sounds.Problem(w.word);
        if (problem.empty())
            continue;
        // A filler line of one field is told only here, after its sound has failed. If the whole
        // line is a word with a playable sound, nothing is said about the TABs.
        if (w.wholeLine) {
            problems.push_back({w.file, w.line,
                                "holds no TAB: the fields of a line are separated by TABs, so "
                                "the whole line "
                                    + Quoted(w.word) + " is taken as " + w.role + ", and its sound "
                                    + Quoted(w.word + ".wav") + " " + problem
                                    + ". Put a TAB between the fields."});
            continue;
        }
        std::string message = what + ": its sound " + Quoted(w.word + ".wav") + " " + problem;
        // An empty word asks for the sound ".wav", which is puzzling without this note. The test
        // also has to come before back() and front(), which need at least one letter.
        if (w.word.empty())
            message += " (an empty field gives an empty word)";
        else if (w.word.back() == ' ' || w.word.front() == ' ')
            message += " (the word has a blank at its edge, and so has its file name)";
        problems.push_back({w.file, w.line, message});
    }
}

// What the player said, its lines joined, each without the player's name before it.
std::string PlayerSaid(const std::string &said)
{
    // Lines "mplay32.exe: a", an empty one and "b" become "a; b", so that the player's words fit
    // into one line of the report.
    std::string joined;
    for (std::string line : SplitLines(said)) {
        const std::string name = "mplay32.exe: ";
        if (line.rfind(name, 0) == 0)
            line.erase(0, name.size());
        if (line.empty())
            continue;
        joined += (joined.empty() ? "" : "; ") + line;
    }
    return joined;
}

// The player is looked at as a file, then run once without a sound, as the program runs it at
// start-up, to find whether a sound output opens.
void CheckPlayer(const std::string &folder, FolderCheck &check)
{
    // The player is started only once it is known to be there, to be a file and to be runnable;
    // each of these failures has its own message and ends the check of the player.
    const std::string name = "mplay32.exe";
    const std::string path = Path(folder, name);
    const FileState state = StateOf(path);
    if (state == FileState::Missing)
        check.problems.push_back({name, 0, "the sound player is missing: no word will be heard"});
    else if (state == FileState::NotAFile)
        check.problems.push_back(
            {name, 0, "the sound player is not a file: no word will be heard"});
    else if (!MayBeRun(path))
        check.problems.push_back(
            {name, 0, "the sound player may not be run (no execute permission)"});
    else {
        const auto ending = ProgramStarter()->Run(path, {});
        // No ending at all means the process could not be started, which is a different problem
        // from a player that ran and ended with a status other than 0.
        if (!ending) {
            check.problems.push_back(
                {name, 0, "the sound player cannot be started: no word will be heard"});
            return;
        }
        const std::string said = PlayerSaid(ending->said);
        // soundOutput stays empty on this path, and PrintFolderCheck then leaves out its "Sound
        // output" line.
        if (ending->status != 0) {
            check.problems.push_back(
                {name, 0,
                 "no sound can be played on this computer: the player tried the sound server and "
                 "then ALSA's default audio device, and could open neither ("
                     + (said.empty() ? "it ended with the status " + std::to_string(ending->status)
                                     : said)
                     + "); the program would end at start-up"});
            return;
        }
        // Never left empty after a success, so the line about the sound output is printed even for
        // a silent player.
        check.soundOutput = said.empty() ? "the player readied it and said nothing more" : said;
    }
}

// The subject number the next run gives, found as the program finds it.
std::optional<std::int32_t> NextSubject(const std::string &contents,
                                        std::vector<FolderProblem> &problems)
{
    // A last number of 41 gives 42. The largest 32-bit number is refused along with an unreadable
    // one, because adding 1 to it would overflow.
    std::int32_t last = 0;
    if (!LastSubjectNumber(contents, last) || last == std::numeric_limits<std::int32_t>::max()) {
        // The number of lines is also the number of the last line, counted from 1, which is where
        // the problem lies.
        problems.push_back({"Results.txt", SplitLines(contents).size(),
                            "the last line's subject number leaves no next number: the program "
                            "would fail at start-up"});
        return std::nullopt;
    }
    return last + 1;
}

void CheckResults(const std::string &folder, FolderCheck &check)
{
    const std::string name = "Results.txt";
    const std::string path = Path(folder, name);
    const FileState state = StateOf(path);
    // Having no Results.txt is no problem in itself: numbering starts at 1, provided the program
    // will be able to make the file in this folder.
    if (state == FileState::Missing) {
        if (!FolderTakesNewFiles(folder))
            check.problems.push_back(
                {name, 0, "missing, and the folder does not let the program make it"});
        else
            check.nextSubject = 1;
        return;
    }
    if (state == FileState::NotAFile) {
        check.problems.push_back({name, 0, "not a file: the program cannot record anything"});
        return;
    }
    std::string contents;
    if (StateOf(path) != FileState::Readable || !ReadFile(path, contents)) {
        check.problems.push_back(
            {name, 0, "cannot be read (permissions?): the program cannot number the subject"});
        return;
    }
    // Opened for appending as the program opens it, without changing it.
    if (!OpensForAppending(path))
        check.problems.push_back(
            {name, 0, "cannot be written (permissions?): the program cannot record anything"});
    // Reached even when the file cannot be appended to, so the next number is still told beside
    // that problem.
    check.nextSubject = NextSubject(contents, check.problems);
}

} // namespace

// Existence alone decides: the settings are not opened, and even a link that leads nowhere makes
// it a study folder.
bool IsServerFolder(const std::string &folder)
{
    return Exists(Path(folder, OnlineSettingsFile));
}

// The order matters: encoding is judged before any word is looked at, since wrong bytes would
// otherwise bring a flood of missing sounds, and the sounds are counted only after both rounds of
// words.
FolderCheck CheckFolder(const std::string &folder, bool forServer)
{
    FolderCheck check;
    check.forServer = forServer;
    // Nothing inside can be looked at, so this is the only problem reported.
    if (!IsFolder(folder)) {
        check.problems.push_back({folder, 0, "not a folder"});
        return check;
    }

    // Both texts stay empty if their list cannot be read. They are parsed all the same, which lets
    // the check of the other list go on.
    std::string itemsText;
    std::string fillersText;
    const bool haveItems = ReadList(folder, "testitems.txt", itemsText, check.problems);
    const bool haveFillers = ReadList(folder, "fillers.txt", fillersText, check.problems);
    // Collected apart from check.problems, because some are dropped again below once a list proves
    // to be UTF-16.
    std::vector<WordListProblem> listProblems;
    const std::vector<TestItemEntry> items = ParseTestItems(itemsText, listProblems);
    const std::vector<FillerEntry> fillers = ParseFillers(fillersText, listProblems);
    // With one list unread the number of trials would be wrong for a reason already told.
    if (haveItems && haveFillers)
        for (const WordListProblem &p :
             CheckTrialCount(static_cast<int>(items.size()), static_cast<int>(fillers.size())))
            listProblems.push_back(p);
    // A list saved as UTF-16 splits into other lines than were written: what its reader finds in
    // them is not told, only the encoding (below).
    std::erase_if(listProblems, [&](const WordListProblem &p) {
        // Only problems under the name of the UTF-16 list go; those of the other list are kept.
        return (p.file == "testitems.txt" && haveItems && IsUtf16(itemsText))
            || (p.file == "fillers.txt" && haveFillers && IsUtf16(fillersText));
    });
    Add(listProblems, check.problems);
    check.testItems = items.size();
    check.fillers = fillers.size();
    // Each test item is shown in two forms and each filler once: 20 items and 30 fillers make 70
    // trials.
    check.trials = 2 * check.testItems + check.fillers;

    // Bytes that would be read as other letters than were written. A line refused for them, or
    // for holding no TAB, is not looked at further: its words are not the words meant.
    std::set<std::pair<std::string, std::size_t>> refusedLines;
    // Both flags are set through the pointers in the loop below and decide later which list's
    // lines and words are skipped.
    bool itemsUtf16 = false;
    bool fillersUtf16 = false;
    for (const auto &[name, have, text, utf16] :
         {std::tuple {"testitems.txt", haveItems, &itemsText, &itemsUtf16},
          std::tuple {"fillers.txt", haveFillers, &fillersText, &fillersUtf16}}) {
        if (!have)
            continue;
        *utf16 = IsUtf16(*text);
        for (const FolderProblem &p : CheckListEncoding(name, *text)) {
            refusedLines.insert({p.file, p.line});
            check.problems.push_back(p);
        }
    }

    // The lines whose words are not looked at: those refused for their bytes and the test items'
    // lines with no TAB (of a list in UTF-16, none is looked at). A filler's line with no TAB is,
    // its word being the whole line.
    std::set<std::pair<std::string, std::size_t>> wordsUnlooked = refusedLines;
    // Remembered so that CheckWords can explain a missing sound by the missing TABs.
    std::set<std::size_t> wholeFillerLines;
    if (!itemsUtf16) {
        const std::vector<std::string> lines = SplitLines(itemsText);
        for (const TestItemEntry &item : items) {
            const auto line = static_cast<std::size_t>(item.line);
            const std::string &raw = lines[line - 1];
            if (refusedLines.count({"testitems.txt", line}))
                continue;
            if (!raw.empty() && raw.find('\t') == std::string::npos) {
                check.problems.push_back(
                    {"testitems.txt", line,
                     "holds no TAB: the fields of a line are separated by TABs, so the whole line "
                         + Quoted(Shortened(raw))
                         + " is taken as the control form, and the violating form, the note and "
                           "the value are empty. Put a TAB between the fields."});
                // Without this the whole line and the empty violating form would each be reported
                // again for their sounds.
                wordsUnlooked.insert({"testitems.txt", line});
                continue;
            }
            // The raw fourth field is compared, because the entry holds only what the program will
            // record and no longer shows what was written.
            if (auto warning = ValueWarning(TakeFields(raw, 4)[3], item.value))
                check.warnings.push_back({"testitems.txt", line, *warning});
        }
    }
    if (!fillersUtf16) {
        const std::vector<std::string> lines = SplitLines(fillersText);
        for (const FillerEntry &filler : fillers) {
            const auto line = static_cast<std::size_t>(filler.line);
            const std::string &raw = lines[line - 1];
            if (refusedLines.count({"fillers.txt", line}))
                continue;
            // A line of one field has no value at all; if its word has no sound, the line is
            // told for its missing TABs.
            if (!raw.empty() && raw.find('\t') == std::string::npos) {
                wholeFillerLines.insert(line);
                continue;
            }
            // The value is the third field here, and the entry holds it as a number, which
            // PlainNumber turns into text for the message.
            if (auto warning = ValueWarning(TakeFields(raw, 3)[2], PlainNumber(filler.value)))
                check.warnings.push_back({"fillers.txt", line, *warning});
        }
    }

    const std::vector<WordOfARun> runWords = WordsOfARun(items, fillers);
    std::vector<ListedWord> words;
    for (const WordOfARun &w : runWords) {
        // Words from the script stand on no line of a list, so they are checked separately below.
        if (w.FromScript())
            continue;
        const bool filler = w.source == WordOfARun::Source::Filler;
        if (filler ? fillersUtf16 : itemsUtf16)
            continue;
        const std::string file = filler ? "fillers.txt" : "testitems.txt";
        const auto line = static_cast<std::size_t>(w.line);
        // Covers the lines refused for their bytes and the test items without a TAB, both reported
        // above.
        if (wordsUnlooked.count({file, line}))
            continue;
        const char *role = w.source == WordOfARun::Source::ControlForm ? "the control form"
            : w.source == WordOfARun::Source::ViolatingForm            ? "the violating form"
                                                                       : "the filler";
        words.push_back({w.word, file, line, role, filler && wholeFillerLines.count(line) > 0});
    }

    // Shared by both rounds, so a word that is in a list and in the script is looked up and
    // counted once.
    SoundChecker sounds(folder);
    CheckWords(words, sounds, check.problems);
    for (const WordOfARun &w : runWords) {
        if (!w.FromScript())
            continue;
        const std::string &problem = sounds.Problem(w.word);
        if (!problem.empty())
            check.problems.push_back(
                {w.word + ".wav", 0,
                 problem + "; the program plays \"" + w.word + "\" as " + w.role});
    }
    check.soundsChecked = sounds.Checked();

    // soundOutput and nextSubject stay unset for a study folder; PrintFolderCheck prints a
    // sentence about the records server in their place.
    if (forServer)
        return check;
    CheckPlayer(folder, check);
    CheckResults(folder, check);
    return check;
}

namespace {
// The folder as the experimenter knows it: its full path, not "." or "..".
std::string FullPath(const std::string &folder)
{
    // With the error code canonical does not throw; a folder that cannot be resolved is shown as
    // it was typed.
    std::error_code error;
    const std::filesystem::path full = std::filesystem::canonical(folder, error);
    return error ? folder : full.string();
}
} // namespace

// Prints problems, warnings, counts and the verdict in that order, and returns the verdict for the
// exit status. Warnings are counted beside either verdict.
bool PrintFolderCheck(const FolderCheck &check, const std::string &folder, std::ostream &out)
{
    const auto print = [&out](const FolderProblem &p, const char *kind) {
        out << p.file;
        if (p.line > 0)
            out << ":" << p.line;
        out << ": " << kind << p.message << "\n";
    };
    for (const FolderProblem &p : check.problems)
        print(p, "");
    for (const FolderProblem &p : check.warnings)
        print(p, "warning: ");
    out << "Word lists: " << check.testItems << " test items, " << check.fillers << " fillers, "
        << check.trials << " trials a phase; " << check.soundsChecked << " sounds checked.\n";
    if (!check.soundOutput.empty())
        out << "Sound output: " << check.soundOutput << "\n";
    if (check.forServer)
        out << "A study for the records server: it numbers the subjects and keeps the records; "
               "no program, player or Results.txt is needed.\n";
    else if (check.nextSubject)
        out << "Next subject number: " << *check.nextSubject << "\n";
    else
        out << "Next subject number: unknown\n";
    const std::string where = FullPath(folder);
    const std::string warned = check.warnings.empty() ? std::string()
                                                      : " (" + std::to_string(check.warnings.size())
            + (check.warnings.size() == 1 ? " warning" : " warnings") + " above)";
    if (check.CanRun()) {
        out << "A run can go through in " << where << warned << ".\n";
        return true;
    }
    out << check.problems.size() << (check.problems.size() == 1 ? " problem" : " problems")
        << ": a run in " << where << " would stop or be spoilt" << warned << ".\n";
    return false;
}

// A study folder is recognised by its settings file even when the caller did not ask for that kind
// of check; the caller can only add it, not turn it off.
bool RunCheck(const std::string &folder, std::ostream &out, bool forServer)
{
    return PrintFolderCheck(CheckFolder(folder, forServer || IsServerFolder(folder)), folder, out);
}

} // namespace companion
