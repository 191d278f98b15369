#include "FolderCheck.h"

#include "WaveFile.h"

#include "results/SubjectNumbering.h"
#include "stimuli/TextLines.h"
#include "stimuli/Windows1252.h"
#include "stimuli/WordListFile.h"

#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace companion {
namespace {

// The words the program itself plays, whatever the lists hold.
struct FixedWord
{
    const char *word;
    const char *role;
};
constexpr FixedWord FixedWords[] = {
    {"poik", "the reference word"},
    {"bzarshk", "an anchor word of the first judgement phase"},
    {"kip", "an anchor word of the first judgement phase"},
    {"fim", "a practice word of the first judgement phase"},
    {"psoop", "a practice word of the first judgement phase"},
    {"toing", "a practice word of the first judgement phase"},
    {"lvog", "a practice word of the first judgement phase"},
    {"lem", "a practice word of the second judgement phase"},
    {"gzah", "a practice word of the second judgement phase"},
    {"toip", "a practice word of the second judgement phase"},
    {"vegr", "a practice word of the second judgement phase"},
};

std::string Quoted(const std::string &word)
{
    return "\"" + Windows1252ToUtf8(word) + "\"";
}

std::string Path(const std::string &folder, const std::string &name)
{
    return folder + "/" + name;
}

enum class FileState { Missing, NotAFile, Unreadable, Readable };

FileState StateOf(const std::string &path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return FileState::Missing;
    if (!S_ISREG(info.st_mode))
        return FileState::NotAFile;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return FileState::Unreadable;
    ::close(fd);
    return FileState::Readable;
}

bool ReadFile(const std::string &path, std::string &contents)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// A word the program refuses to play, because its sound path would leave the folder.
bool LeavesFolder(const std::string &word)
{
    return word == "." || word == ".."
        || word.find_first_of(std::string("/\\\0", 3)) != std::string::npos;
}

// One word of a list, and where it stands.
struct ListedWord
{
    std::string word;
    std::string file;
    std::size_t line;
    std::string role;
};

// The contents of one word list, or a problem when the program could not read it.
bool ReadList(const std::string &folder, const std::string &name, std::string &contents,
              std::vector<FolderProblem> &problems)
{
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
        auto [found, added] = seen.try_emplace(word);
        if (added)
            found->second = Look(word);
        return found->second;
    }
    std::size_t Checked() const { return seen.size(); }

private:
    std::string Look(const std::string &word) const
    {
        const std::string path = Path(folder, word + ".wav");
        switch (StateOf(path)) {
        case FileState::Missing:
            return "is missing";
        case FileState::NotAFile:
            return "is not a file";
        case FileState::Unreadable:
            return "cannot be read (permissions?)";
        case FileState::Readable:
            break;
        }
        std::ifstream in(path, std::ios::binary);
        const WaveInfo info = InspectWave(in);
        if (!info.playable)
            return "is not a sound: " + info.problem;
        return {};
    }

    std::string folder;
    std::map<std::string, std::string> seen;
};

void CheckWords(const std::vector<ListedWord> &words, SoundChecker &sounds,
                std::vector<FolderProblem> &problems)
{
    for (const ListedWord &w : words) {
        const std::string what = w.role + " " + Quoted(w.word);
        if (LeavesFolder(w.word)) {
            problems.push_back({w.file, w.line,
                                what
                                    + ": its sound path would leave the program folder, so the "
                                      "program refuses to play it"});
            continue;
        }
        const std::string &problem = sounds.Problem(w.word);
        if (problem.empty())
            continue;
        std::string message = what + ": its sound " + Quoted(w.word + ".wav") + " " + problem;
        if (w.word.empty())
            message += " (an empty field gives an empty word)";
        else if (w.word.back() == ' ' || w.word.front() == ' ')
            message += " (the word has a blank at its edge, and so has its file name)";
        problems.push_back({w.file, w.line, message});
    }
}

void CheckPlayer(const std::string &folder, std::vector<FolderProblem> &problems)
{
    const std::string name = "mplay32.exe";
    const std::string path = Path(folder, name);
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        problems.push_back({name, 0, "the sound player is missing: no word will be heard"});
    else if (!S_ISREG(info.st_mode))
        problems.push_back({name, 0, "the sound player is not a file: no word will be heard"});
    else if (::access(path.c_str(), X_OK) != 0)
        problems.push_back({name, 0, "the sound player may not be run (no execute permission)"});
}

// The subject number the next run gives, found as the program finds it.
std::optional<std::int32_t> NextSubject(const std::string &contents,
                                        std::vector<FolderProblem> &problems)
{
    std::int32_t last = 0;
    if (!LastSubjectNumber(contents, last) || last == std::numeric_limits<std::int32_t>::max()) {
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
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0) {
        if (::access(folder.c_str(), W_OK | X_OK) != 0)
            check.problems.push_back(
                {name, 0, "missing, and the folder does not let the program make it"});
        else
            check.nextSubject = 1;
        return;
    }
    if (!S_ISREG(info.st_mode)) {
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
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0)
        check.problems.push_back(
            {name, 0, "cannot be written (permissions?): the program cannot record anything"});
    else
        ::close(fd);
    check.nextSubject = NextSubject(contents, check.problems);
}

} // namespace

FolderCheck CheckFolder(const std::string &folder)
{
    FolderCheck check;
    struct stat info
    {
    };
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        check.problems.push_back({folder, 0, "not a folder"});
        return check;
    }

    std::string itemsText;
    std::string fillersText;
    const bool haveItems = ReadList(folder, "testitems.txt", itemsText, check.problems);
    const bool haveFillers = ReadList(folder, "fillers.txt", fillersText, check.problems);
    std::vector<WordListProblem> listProblems;
    const std::vector<TestItemEntry> items = ParseTestItems(itemsText, listProblems);
    const std::vector<FillerEntry> fillers = ParseFillers(fillersText, listProblems);
    if (haveItems && haveFillers)
        for (const WordListProblem &p :
             CheckTrialCount(static_cast<int>(items.size()), static_cast<int>(fillers.size())))
            listProblems.push_back(p);
    Add(listProblems, check.problems);
    check.testItems = items.size();
    check.fillers = fillers.size();
    check.trials = 2 * check.testItems + check.fillers;

    std::vector<ListedWord> words;
    for (const TestItemEntry &item : items) {
        const auto line = static_cast<std::size_t>(item.line);
        words.push_back({item.control, "testitems.txt", line, "the control form"});
        words.push_back({item.violating, "testitems.txt", line, "the violating form"});
    }
    for (const FillerEntry &filler : fillers)
        words.push_back(
            {filler.word, "fillers.txt", static_cast<std::size_t>(filler.line), "the filler"});

    SoundChecker sounds(folder);
    CheckWords(words, sounds, check.problems);
    for (const FixedWord &fixed : FixedWords) {
        const std::string &problem = sounds.Problem(fixed.word);
        if (!problem.empty())
            check.problems.push_back(
                {std::string(fixed.word) + ".wav", 0,
                 problem + "; the program plays \"" + fixed.word + "\" as " + fixed.role});
    }
    check.soundsChecked = sounds.Checked();

    CheckPlayer(folder, check.problems);
    CheckResults(folder, check);
    return check;
}

bool PrintFolderCheck(const FolderCheck &check, const std::string &folder, std::ostream &out)
{
    for (const FolderProblem &p : check.problems) {
        out << p.file;
        if (p.line > 0)
            out << ":" << p.line;
        out << ": " << p.message << "\n";
    }
    out << "Word lists: " << check.testItems << " test items, " << check.fillers << " fillers, "
        << check.trials << " trials a phase; " << check.soundsChecked << " sounds checked.\n";
    if (check.nextSubject)
        out << "Next subject number: " << *check.nextSubject << "\n";
    else
        out << "Next subject number: unknown\n";
    if (check.CanRun()) {
        out << "A run can go through in " << folder << ".\n";
        return true;
    }
    out << check.problems.size() << (check.problems.size() == 1 ? " problem" : " problems")
        << ": a run in " << folder << " would stop or be spoilt.\n";
    return false;
}

bool RunCheck(const std::string &folder, std::ostream &out)
{
    return PrintFolderCheck(CheckFolder(folder), folder, out);
}

} // namespace companion
