/*
 * Turns a study's folder into something the server can run: it reads the two word lists and
 * online.json, checks them and the sounds, and keeps the result in memory. A load goes from
 * LoadedStudyOf through ReadStudy and CheckSounds, with ReadUnder opening the files one path step
 * at a time. What a load looked at is remembered as stamps, and a later call compares these before
 * it reads again. The map of loaded studies is shared by all threads under one mutex, while the
 * loads in it are immutable and handed out as shared pointers. A load with settings can run; one
 * that is found but has no settings carries the reason in its problem.
 */
#include "Study.h"

#include "Secrets.h"

#include "control/Files.h"
#include "stimuli/SoundFiles.h"
#include "stimuli/WordListFile.h"
#include "stimuli/WordOfARun.h"
#include "text/Windows1252.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace server {
namespace {

// Counted in bytes. The limit also holds for the names in recruiting_parameters, which go through
// IsStudyName too.
constexpr std::size_t MostStudyNameLength = 64;
// No list or sound of a study comes near this; a larger file is not read into memory.
constexpr off_t MostFileBytes = 256 * 1024 * 1024;

// ReadStudy starts each study's recruiting parameters with these three, so a completion link may
// use them without online.json naming them.
const std::vector<std::string> AlwaysKept {"PROLIFIC_PID", "STUDY_ID", "SESSION_ID"};

// Owns one file descriptor and closes it when it goes out of scope, so that the early returns
// below leak none. It may hold -1 from a failed open, which callers test with Get().
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : fd_(fd)
    {
    }
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same number twice, the second time perhaps after the system had given
    // it to another file. With copying deleted there is no move either, which is why ReadUnder
    // holds its descriptors through unique_ptr.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

bool IsPlainName(std::string_view name)
{
    // An empty name, ".", ".." or a "/" would lead to another place than one entry of the folder.
    // A NUL would end the name early in c_str(), so that the name opened would not be the name
    // checked.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

int FileErrorOf(int error)
{
    // Takes the errno of the call that failed, so it must be asked before another system call can
    // change it.
    switch (error) {
    case ENOENT:
        return FileError::FileNotFound;
    case ENOTDIR:
        return FileError::PathNotFound;
    case EACCES:
    case EPERM:
        return FileError::PermissionDenied;
    case ELOOP: // a symbolic link, never followed
    case EISDIR:
    case ENAMETOOLONG:
        return FileError::PathFileAccess;
    default:
        return FileError::DeviceIO;
    }
}

// Reads base/first/second..., every step opened without following a symbolic link, so that
// nothing outside the base folder is reached however the names or the folders are made.
FolderFile ReadUnder(const std::string &base, std::initializer_list<std::string_view> names)
{
    FolderFile file;
    auto dir
        = std::make_unique<Descriptor>(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir->Get() < 0) {
        file.error = FileErrorOf(errno);
        return file;
    }
    // Callers pass at least one name. With {study, "fillers.txt"} the first step opens the study
    // folder and the last one the file.
    const std::string_view *last = names.end() - 1;
    for (const std::string_view *name = names.begin(); name != names.end(); ++name) {
        if (!IsPlainName(*name)) {
            file.error = FileError::PathFileAccess;
            return file;
        }
        const std::string component(*name);
        // A step before the last must be a folder. The last is opened with O_NONBLOCK, because
        // opening a named pipe for reading would otherwise wait until someone writes to it; the
        // check for a regular file then refuses it.
        const int flags
            = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (name == last ? O_NONBLOCK : O_DIRECTORY);
        auto next = std::make_unique<Descriptor>(::openat(dir->Get(), component.c_str(), flags));
        if (next->Get() < 0) {
            file.error = FileErrorOf(errno);
            return file;
        }
        // The parent is closed here, after the child was opened relative to it. Holding the folder
        // by descriptor means that renaming it meanwhile cannot lead the next step elsewhere.
        dir = std::move(next);
    }
    struct stat status
    {
    };
    // Asked of the open descriptor and not of the path, so that the file judged is the file read.
    // A file of exactly MostFileBytes still passes.
    if (::fstat(dir->Get(), &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_size > MostFileBytes) {
        file.error = FileError::PathFileAccess;
        return file;
    }
    file.bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    // One read may give less than was asked for, so the loop goes on from done. A read broken off
    // by a signal (EINTR) is tried again, and 0 means the file became shorter after fstat.
    while (done < file.bytes.size()) {
        const ssize_t got = ::read(dir->Get(), file.bytes.data() + done, file.bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            file.error = FileError::DeviceIO;
            return file;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    // Cuts off the unfilled end when the file shrank: 100 bytes expected and 60 read leave 60.
    // Bytes added after fstat are not read.
    file.bytes.resize(done);
    file.found = true;
    file.error = FileError::None;
    return file;
}

// What a study folder's files are now: kind, identity, size and time of change of each named
// one, taken without following a symbolic link. A study whose files are as they were when it
// was loaded is not read again.
struct FileStamp
{
    // False for a name that could not be looked at, with the other fields left at 0. Two such
    // stamps are equal, so a missing online.json counts as unchanged until it appears.
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    off_t size = 0;
    // The status change time moves with a change of permissions or owner as well, so a file that
    // is made readable by chmod is noticed although its contents and modifiedNs stay the same.
    std::int64_t changedNs = 0;
    std::int64_t modifiedNs = 0;

    bool operator==(const FileStamp &) const = default;
};

FileStamp StampOf(int dir, const std::string &name)
{
    struct stat status
    {
    };
    // A symbolic link is stamped as the link itself, in step with ReadUnder, which does not open
    // one. Every failure gives the stamp of an absent file.
    if (::fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    // The values stand in the order in which FileStamp declares its fields. Times become one
    // number of nanoseconds: 2 seconds and 5 nanoseconds are 2000000005.
    return {true,
            status.st_dev,
            status.st_ino,
            status.st_mode,
            status.st_size,
            status.st_ctim.tv_sec * 1000000000LL + status.st_ctim.tv_nsec,
            status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec};
}

// The stamps of the study folder itself (first) and of the named files in it.
std::vector<FileStamp> StampsOf(const std::string &studies, const std::string &study,
                                const std::vector<std::string> &names)
{
    // The answer has one stamp more than there are names, in the order of the names, also when a
    // folder cannot be opened. LoadedStudyOf relies on this when it compares and joins such lists.
    std::vector<FileStamp> stamps;
    const Descriptor base(::open(studies.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The folder's own modification time changes when an entry is added, removed or renamed in it,
    // so such a change leads to a fresh read even if the file is not among the names.
    stamps.push_back(base.Get() < 0 ? FileStamp {} : StampOf(base.Get(), study));
    const Descriptor dir(
        base.Get() < 0
            ? -1
            : ::openat(base.Get(), study.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Without the study folder each name gets an absent stamp, which keeps the count right.
    for (const std::string &name : names)
        stamps.push_back(dir.Get() < 0 ? FileStamp {} : StampOf(dir.Get(), name));
    return stamps;
}

// Stamped on each load whether they exist or not, so that adding a missing one later is noticed.
const std::vector<std::string> ListAndSettingsFiles {"testitems.txt", "fillers.txt", "online.json"};

// A study as it was loaded, and the stamps of every file the load looked at.
struct LoadedStudy
{
    // names[i] belongs to stamps[i + 1], since stamps[0] is the study folder's. The same names are
    // handed to StampsOf again when the files are looked at later.
    std::vector<std::string> names;
    std::vector<FileStamp> stamps;
    std::shared_ptr<const StudyLoad> load;
    // When the files were last found as they were loaded (steady clock, nanoseconds).
    mutable std::atomic<std::int64_t> lookedAt {0};
};

// Guards the map alone. An entry is used after the lock is released: the shared pointer keeps it
// alive, and its one changing field, lookedAt, is atomic.
std::mutex LoadedStudiesMutex;
// A fresh load replaces the entry of its key and nothing erases one. The entry of a folder that
// has gone stays, but its stamps no longer match.
std::map<std::string, std::shared_ptr<const LoadedStudy>> LoadedStudies;

std::int64_t SteadyNow()
{
    // The steady clock does not jump when the system's time is set. Its value means something only
    // as a difference from another one.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A study's files seen from the sound check: names in the study folder, read as the server reads
// them for subjects.
class StudyFolderFiles : public Files
{
public:
    StudyFolderFiles(const std::string &studies, const std::string &study)
        : studies_(studies)
        , study_(study)
    {
    }
    int ReadAll(const std::string &path, std::string &contents) override
    {
        // The path must be a plain name in the study folder, so a listed word with a "/" in it
        // ends as an error number and not as a file elsewhere. The number is FileError::None when
        // the file was read.
        FolderFile file = ReadUnder(studies_, {study_, path});
        contents = std::move(file.bytes);
        return file.error;
    }
    // The sound check only reads. The writing members that the interface asks for refuse, and the
    // closing ones have nothing to close.
    int Copy(const std::string &, const std::string &) override
    {
        return FileError::PermissionDenied;
    }
    int FreeFileNumber() override { return 1; }
    int OpenForAppend(int, const std::string &, bool) override
    {
        return FileError::PermissionDenied;
    }
    int Write(int, const std::string &) override { return FileError::PermissionDenied; }
    void Close(int) override { }
    void CloseAll() override { }

private:
    // References, not copies: both strings must outlive this object. CheckSounds keeps it as a
    // local beside its own parameters.
    const std::string &studies_;
    const std::string &study_;
};

// The words a run of the lists plays, each once with what it is to the run.
std::vector<std::pair<std::string, std::string>> WordsPlayed(const StudyLists &lists)
{
    // The first of each pair is the word, which with ".wav" added is the name of its sound file;
    // the second is the text a refusal puts before the word.
    std::vector<std::pair<std::string, std::string>> played;
    for (const WordOfARun &w : PlayedWordsOfARunListsFirst(lists.testItems, lists.fillers))
        played.emplace_back(w.word, w.Described());
    return played;
}

// The first byte of a text that no record may hold, as "0x81": a control byte (a TAB parts the
// fields, so none stands inside one) or one that Windows-1252 leaves undefined; empty when there
// is none.
std::string ByteNoRecordHolds(std::string_view text)
{
    for (char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative: it would count as below
        // 0x20, and its upper half could not index Hex.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || !IsDefinedInWindows1252(byte)) {
            static constexpr char Hex[] = "0123456789ABCDEF";
            // Each half of the byte is one digit: 0x81 gives 8 and 1, so "0x81"; a TAB gives
            // "0x09".
            return std::string("0x") + Hex[byte >> 4] + Hex[byte & 15];
        }
    }
    return {};
}

bool IsWebAddress(const std::string &url)
{
    return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
}

// The settings of what the page does around the experiment; false, with why, when one is wrong.
bool ReadAroundSettings(const nlohmann::json &json, StudySettings &settings, std::string &problem)
{
    // The types are checked before value() is used below, because value() throws on a key of the
    // wrong type and the experimenter would not get a message that names the setting.
    for (const char *name : {"sound_check", "fullscreen"})
        if (json.contains(name) && !json[name].is_boolean()) {
            problem = std::string("online.json: ") + name + " must be true or false";
            return false;
        }
    settings.soundCheck = json.value("sound_check", false);
    settings.fullscreen = json.value("fullscreen", false);
    if (json.contains("headphone_screen")) {
        const auto &screen = json["headphone_screen"];
        if (!screen.is_string()
            || (screen != "none" && screen != "huggins" && screen != "antiphase")) {
            problem = "online.json: headphone_screen must be \"none\", \"huggins\" or "
                      "\"antiphase\"";
            return false;
        }
        settings.headphoneScreen = screen.get<std::string>();
    }
    // A key that is absent is no error and leaves the value as it stands, which is how the
    // defaults survive. When it answers false, problem is set and the value is untouched.
    const auto wholeNumber
        = [&](const char *name, std::int32_t least, std::int32_t most, std::int32_t &value) {
              if (!json.contains(name))
                  return true;
              const auto &number = json[name];
              // 6.0 is refused, as JSON reads it as a floating number. The comparison is made in
              // 64 bits, before the value is narrowed: 4294967297 would otherwise become 1 and
              // pass.
              if (!number.is_number_integer() || number.get<std::int64_t>() < least
                  || number.get<std::int64_t>() > most) {
                  problem = std::string("online.json: ") + name + " must be a whole number from "
                      + std::to_string(least) + " to " + std::to_string(most);
                  return false;
              }
              value = number.get<std::int32_t>();
              return true;
          };
    if (!wholeNumber("headphone_trials", 1, MostHeadphoneTrials, settings.headphoneTrials))
        return false;
    // Five of six right unless told: the same share of another number of trials.
    settings.headphonePass = std::max<std::int32_t>(1, (settings.headphoneTrials * 5 + 5) / 6);
    // The share above is rounded up: 10 trials need (50 + 5) / 6 = 9, and 4 trials need 25 / 6 =
    // 4. It stands when headphone_pass is absent. The trials must be read first, because they are
    // the upper limit here.
    if (!wholeNumber("headphone_pass", 1, settings.headphoneTrials, settings.headphonePass)) {
        // The limit comes from another setting, so the message names that one too: "... from 1 to
        // 6 (headphone_trials)".
        problem += " (headphone_trials)";
        return false;
    }
    if (json.contains("screen_out_url")) {
        const auto &url = json["screen_out_url"];
        if (!url.is_string()
            || (!url.get<std::string>().empty() && !IsWebAddress(url.get<std::string>()))) {
            problem = "online.json: screen_out_url must be an http:// or https:// address, or "
                      "\"\" for none";
            return false;
        }
        settings.screenOutUrl = url.get<std::string>();
    }
    return true;
}

} // namespace

bool IsStudyName(std::string_view name)
{
    // No "." or "/" can pass, so an accepted name is one plain step below the studies folder. The
    // letters are compared as ASCII ranges, which no locale widens.
    if (name.empty() || name.size() > MostStudyNameLength)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-';
    });
}

bool IsServedStudyFile(std::string_view name)
{
    // Judges the name alone, not whether the file exists. Names such as online.json are not served
    // by this rule, and ".wav" by itself is refused since something must stand before the ending.
    if (name == "testitems.txt" || name == "fillers.txt")
        return true;
    return name.size() > 4 && name.substr(name.size() - 4) == ".wav";
}

std::vector<std::string> StudiesIn(const std::string &studiesFolder)
{
    std::vector<std::string> names;
    // With an error code a studies folder that cannot be opened gives an empty list and no
    // exception.
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(studiesFolder, error)) {
        const std::string name = entry.path().filename().string();
        // Linked folders are left out because ReadUnder would not open them. A folder is listed by
        // its name alone, whether or not it holds word lists.
        if (IsStudyName(name) && entry.is_directory(error) && !entry.is_symlink(error))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

FolderFile ReadFolderFile(const std::string &folder, std::string_view name)
{
    return ReadUnder(folder, {name});
}

namespace {

// The most sounds a refusal names one by one; the rest are counted.
constexpr std::size_t MostSoundsNamed = 3;

// Every sound a run of the study plays, with the test the program makes at start-up; a study
// with one it cannot play cannot run.
void CheckSounds(const std::string &studies, const std::string &study,
                 const std::vector<std::pair<std::string, std::string>> &words, StudyLoad &load)
{
    // Called when load has settings. Each word that fails adds a line to load.unplayable, and a
    // single one is enough to take the settings away at the end.
    StudyFolderFiles files(studies, study);
    for (const auto &[word, role] : words) {
        const std::string why = SoundFileProblem(files, word + ".wav");
        if (why.empty())
            continue;
        // A long word is cut: its start shows which one is meant.
        const std::string shown
            = Windows1252ToUtf8(word.size() > 40 ? word.substr(0, 40) + "..." : word);
        // The 40 are counted in Windows-1252, where a character is one byte, and the cut is made
        // before the conversion, so no UTF-8 character is split.
        load.unplayable.push_back(role + " \"" + shown + "\": " + shown + ".wav " + why);
    }
    if (load.unplayable.empty())
        return;
    const std::size_t count = load.unplayable.size();
    // With five such words the problem reads "5 words of a run ...", names three and ends in "and
    // 2 more"; load.unplayable keeps all five.
    load.problem = count == 1
        ? "a word of a run has no sound that can be played: "
        : std::to_string(count) + " words of a run have no sound that can be played: ";
    for (std::size_t i = 0; i < count && i < MostSoundsNamed; ++i)
        load.problem += (i > 0 ? "; " : "") + load.unplayable[i];
    if (count > MostSoundsNamed)
        load.problem += "; and " + std::to_string(count - MostSoundsNamed) + " more";
    load.problem += " (veltran-server check " + study + " lists every one)";
    // Empty settings are what tells callers that the study cannot run; found stays true.
    load.settings.reset();
}

// The study's lists and settings, read afresh.
StudyLoad ReadStudy(const std::string &studiesFolder, const std::string &study)
{
    // Every early return leaves settings empty. With found true, problem then says why; with found
    // false there was neither list to read.
    StudyLoad load;
    const FolderFile items = ReadUnder(studiesFolder, {study, "testitems.txt"});
    const FolderFile fillers = ReadUnder(studiesFolder, {study, "fillers.txt"});
    if (!items.found && !fillers.found)
        return load;
    load.found = true;
    if (!items.found || !fillers.found) {
        load.problem = std::string("the study has no readable ")
            + (items.found ? "fillers.txt" : "testitems.txt");
        return load;
    }

    std::vector<WordListProblem> problems;
    // Both parsers add to the same vector, test items first, and the trial count's problems come
    // last. The first one is reported, so the experimenter mends the files from the top.
    const auto testItems = ParseTestItems(items.bytes, problems);
    const auto fillerEntries = ParseFillers(fillers.bytes, problems);
    for (const auto &p : CheckTrialCount(static_cast<int>(testItems.size()),
                                         static_cast<int>(fillerEntries.size())))
        problems.push_back(p);
    if (!problems.empty()) {
        const WordListProblem &p = problems.front();
        load.problem
            = p.file + (p.line > 0 ? " line " + std::to_string(p.line) : "") + ": " + p.message;
        return load;
    }
    // A record holding such a byte is refused, so a run of these lists could never be kept whole.
    const auto refusedByte = [&](const char *file, int line,
                                 std::initializer_list<std::string_view> fields) {
        // True means a byte was found and load.problem is written, so the loops below return at
        // once.
        for (const std::string_view field : fields) {
            const std::string byte = ByteNoRecordHolds(field);
            if (!byte.empty()) {
                load.problem = std::string(file) + " line " + std::to_string(line)
                    + " holds the byte " + byte
                    + ", which no record may hold (a control byte, or one Windows-1252 does not "
                      "define)";
                return true;
            }
        }
        return false;
    };
    for (const TestItemEntry &item : testItems)
        if (refusedByte("testitems.txt", item.line,
                        {item.control, item.violating, item.note, item.value}))
            return load;
    for (const FillerEntry &filler : fillerEntries)
        if (refusedByte("fillers.txt", filler.line, {filler.word, filler.note}))
            return load;

    StudySettings settings;
    // Each test item is played in two forms and each filler once: 40 items and 80 fillers make 160
    // trials.
    settings.trialCount = static_cast<std::int32_t>(2 * testItems.size() + fillerEntries.size());
    settings.lists.testItems = testItems;
    settings.lists.fillers = fillerEntries;
    settings.testItemsFile = items.bytes;
    settings.fillersFile = fillers.bytes;
    // Taken over the files' bytes and not over the parsed entries, so a change of a line end alone
    // already makes another version.
    settings.listsDigest = ListsDigest(items.bytes, fillers.bytes);
    settings.recruitingParameters = AlwaysKept;
    const FolderFile online = ReadUnder(studiesFolder, {study, "online.json"});
    // Without online.json the defaults of StudySettings hold: open, no maximum of subjects and no
    // completion link.
    if (online.found) {
        // The last argument turns exceptions off: text that is not JSON comes back as a discarded
        // value, which is tested next.
        const auto json = nlohmann::json::parse(online.bytes, nullptr, false);
        if (json.is_discarded() || !json.is_object()) {
            load.problem = "online.json is not a JSON object";
            return load;
        }
        if (json.contains("completion_url")) {
            // "" is a study without a completion link yet, as veltran-companion new writes it.
            if (!json["completion_url"].is_string()
                || (!json["completion_url"].get<std::string>().empty()
                    && !IsWebAddress(json["completion_url"].get<std::string>()))) {
                load.problem = "online.json: completion_url must be an http:// or https:// "
                               "address, or \"\" for none";
                return load;
            }
            settings.completionUrl = json["completion_url"].get<std::string>();
        }
        if (json.contains("recruiting_parameters")) {
            const auto &list = json["recruiting_parameters"];
            if (!list.is_array()) {
                load.problem = "online.json: recruiting_parameters must be a list of names";
                return load;
            }
            for (const auto &name : list) {
                // The rule for study names also keeps braces out, so that a {NAME} in the
                // completion link ends at the first "}".
                if (!name.is_string() || !IsStudyName(name.get<std::string>())) {
                    load.problem = "online.json: recruiting_parameters holds a name that is not "
                                   "made of letters, digits, _ and -";
                    return load;
                }
                const std::string text = name.get<std::string>();
                if (text == PilotParameter) {
                    load.problem = "online.json: recruiting_parameters cannot name pilot, which "
                                   "is the pilot link's";
                    return load;
                }
                // A name already in the list, one of the three always kept included, is not added
                // twice; the others follow in the file's order.
                if (std::find(settings.recruitingParameters.begin(),
                              settings.recruitingParameters.end(), text)
                    == settings.recruitingParameters.end())
                    settings.recruitingParameters.push_back(text);
            }
        }
        if (!ReadAroundSettings(json, settings, load.problem))
            return load;
        if (json.contains("state")) {
            const auto &state = json["state"];
            if (!state.is_string() || (state != "open" && state != "closed")) {
                load.problem = "online.json: state must be \"open\" or \"closed\"";
                return load;
            }
            settings.open = state == "open";
        }
        if (json.contains("max_subjects")) {
            const auto &most = json["max_subjects"];
            // 0 is refused in the file although it is the field's own value for no maximum; a
            // study without one leaves the key out.
            if (!most.is_number_integer() || most.get<std::int64_t>() < 1) {
                load.problem = "online.json: max_subjects must be a whole number of subjects, 1 or "
                               "more";
                return load;
            }
            settings.maxSubjects = most.get<std::int64_t>();
        }
    }
    // Every {NAME} of the completion link must be a parameter the session keeps.
    for (std::size_t open = settings.completionUrl.find('{'); open != std::string::npos;
         open = settings.completionUrl.find('{', open + 1)) {
        // A "{" that is never closed gives an empty name. That is no parameter's name, so the link
        // is refused, as it is for "{}".
        const std::size_t close = settings.completionUrl.find('}', open);
        const std::string name = close == std::string::npos
            ? std::string()
            : settings.completionUrl.substr(open + 1, close - open - 1);
        if (std::find(settings.recruitingParameters.begin(), settings.recruitingParameters.end(),
                      name)
            == settings.recruitingParameters.end()) {
            load.problem = "online.json: completion_url holds {" + name
                + (close == std::string::npos ? "" : "}")
                + ", which is not one of the study's recruiting_parameters";
            return load;
        }
    }
    // Set at the very end, after every check of the lists and online.json has passed. The sounds
    // are checked later by CheckSounds.
    load.settings = std::move(settings);
    return load;
}

} // namespace

std::string CompletionLinkFor(const std::string &completionUrl,
                              const std::vector<std::pair<std::string, std::string>> &parameters)
{
    // "/done?c={SESSION_ID}&v=1" with the value "a b" gives "/done?c=a%20b&v=1": the text before
    // the brace is copied, then the encoded value, and the search goes on behind the "}".
    std::string link;
    for (std::size_t at = 0; at < completionUrl.size();) {
        const std::size_t open = completionUrl.find('{', at);
        const std::size_t close
            = open == std::string::npos ? std::string::npos : completionUrl.find('}', open);
        // No whole {NAME} follows, so the rest is copied as it is, a lone "{" included.
        if (close == std::string::npos) {
            link += completionUrl.substr(at);
            break;
        }
        link += completionUrl.substr(at, open - at);
        const std::string name = completionUrl.substr(open + 1, close - open - 1);
        // The first pair with the name is used. When none has it, nothing is added and the braces
        // vanish from the link.
        for (const auto &[kept, value] : parameters) {
            if (kept != name)
                continue;
            static const char Hex[] = "0123456789ABCDEF";
            for (const unsigned char c : value) {
                // These characters mean themselves in a URL. Another byte becomes "%" and two
                // digits, so 0xC3 is "%C3". The unsigned type matters, as isalnum must not be
                // given a negative value.
                if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                    link += static_cast<char>(c);
                } else {
                    link += '%';
                    link += Hex[c >> 4];
                    link += Hex[c & 15];
                }
            }
            break;
        }
        at = close + 1;
    }
    return link;
}

std::string ListsDigest(std::string_view testItemsFile, std::string_view fillersFile)
{
    // Each file's length first, so that no two pairs of files run together into one text.
    return TokenHash("lists " + std::to_string(testItemsFile.size()) + " "
                     + std::string(testItemsFile) + std::to_string(fillersFile.size()) + " "
                     + std::string(fillersFile));
}

std::optional<StudyLists> ListsOfFiles(const std::string &testItemsFile,
                                       const std::string &fillersFile)
{
    // Problems of parsing alone give no lists here; the trial count, the bytes and the sounds that
    // ReadStudy and its caller check are not looked at.
    std::vector<WordListProblem> problems;
    StudyLists lists;
    lists.testItems = ParseTestItems(testItemsFile, problems);
    lists.fillers = ParseFillers(fillersFile, problems);
    if (!problems.empty())
        return std::nullopt;
    return lists;
}

std::shared_ptr<const StudyLoad> LoadedStudyOf(const std::string &studiesFolder,
                                               const std::string &study)
{
    // The answer is never a null pointer: a name that is refused gives an empty load with found
    // false, and no file is touched.
    if (!IsStudyName(study))
        return std::make_shared<const StudyLoad>();
    // The NUL cannot stand in a study name, so a folder and a study cannot run together into the
    // key of another pair.
    const std::string key = studiesFolder + '\0' + study;
    std::shared_ptr<const LoadedStudy> loaded;
    {
        // Held for the lookup alone and not while files are read, so a slow disk holds up no other
        // study. Two threads may then load the same study at once; each gets a whole load, and the
        // later one stays in the map.
        const std::lock_guard lock(LoadedStudiesMutex);
        const auto found = LoadedStudies.find(key);
        if (found != LoadedStudies.end())
            loaded = found->second;
    }
    if (loaded) {
        const std::int64_t now = SteadyNow();
        const auto since = std::chrono::nanoseconds(now - loaded->lookedAt.load());
        // A study that cannot run is looked at on every request, so that it runs as soon as it
        // is mended.
        if (loaded->load->settings && since < StudyLookedAtMostEvery)
            return loaded->load;
        // Compares every file of the earlier load, sounds included. If all are the same, the wait
        // of StudyLookedAtMostEvery starts anew from now.
        if (StampsOf(studiesFolder, study, loaded->names) == loaded->stamps) {
            loaded->lookedAt.store(now);
            return loaded->load;
        }
    }

    // Stamped before they are read: a file changed while it is read is read again next time.
    auto fresh = std::make_shared<LoadedStudy>();
    // Taken before the reading, so the time a long load takes counts towards the wait before the
    // next look.
    fresh->lookedAt.store(SteadyNow());
    fresh->names = ListAndSettingsFiles;
    fresh->stamps = StampsOf(studiesFolder, study, fresh->names);
    StudyLoad load = ReadStudy(studiesFolder, study);
    // Which sounds are needed is known only from lists that were accepted. For others the three
    // files and the folder are stamped, and a change in them leads to a new load.
    if (load.settings) {
        const auto words = WordsPlayed(load.settings->lists);
        std::vector<std::string> sounds;
        for (const auto &word : words)
            sounds.push_back(word.first + ".wav");
        const std::vector<FileStamp> soundStamps = StampsOf(studiesFolder, study, sounds);
        // The first stamp is the folder's again and is left out. Three files and two sounds give 1
        // + 3 + 2 = 6 stamps for 5 names, just as StampsOf gives for all the names at the next
        // look.
        fresh->stamps.insert(fresh->stamps.end(), soundStamps.begin() + 1, soundStamps.end());
        fresh->names.insert(fresh->names.end(), sounds.begin(), sounds.end());
        CheckSounds(studiesFolder, study, words, load);
    }
    fresh->load = std::make_shared<const StudyLoad>(std::move(load));
    // A study that was not found is not kept, so requests for made-up names do not fill the map.
    if (fresh->load->found) {
        const std::lock_guard lock(LoadedStudiesMutex);
        LoadedStudies[key] = fresh;
    }
    return fresh->load;
}

StudyLoad LoadStudy(const std::string &studiesFolder, const std::string &study)
{
    // Copies the whole load, the texts of both list files included.
    return *LoadedStudyOf(studiesFolder, study);
}

} // namespace server
