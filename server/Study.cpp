#include "Study.h"

#include "stimuli/WordListFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace server {
namespace {

constexpr std::size_t MostStudyNameLength = 64;
// No list or sound of a study comes near this; a larger file is not read into memory.
constexpr off_t MostFileBytes = 256 * 1024 * 1024;

const std::vector<std::string> AlwaysKept {"PROLIFIC_PID", "STUDY_ID", "SESSION_ID"};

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
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool IsPlainName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

// Reads base/first/second..., every step opened without following a symbolic link, so that
// nothing outside the base folder is reached however the names or the folders are made.
FolderFile ReadUnder(const std::string &base, std::initializer_list<std::string_view> names)
{
    FolderFile file;
    auto dir
        = std::make_unique<Descriptor>(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir->get() < 0)
        return file;
    const std::string_view *last = names.end() - 1;
    for (const std::string_view *name = names.begin(); name != names.end(); ++name) {
        if (!IsPlainName(*name))
            return file;
        const std::string component(*name);
        const int flags
            = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (name == last ? O_NONBLOCK : O_DIRECTORY);
        auto next = std::make_unique<Descriptor>(::openat(dir->get(), component.c_str(), flags));
        if (next->get() < 0)
            return file;
        dir = std::move(next);
    }
    struct stat status
    {
    };
    if (::fstat(dir->get(), &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_size > MostFileBytes)
        return file;
    file.bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < file.bytes.size()) {
        const ssize_t got = ::read(dir->get(), file.bytes.data() + done, file.bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    file.bytes.resize(done);
    file.found = true;
    return file;
}

bool HasUndefinedByte(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
    });
}

bool IsWebAddress(const std::string &url)
{
    return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
}

} // namespace

bool IsStudyName(std::string_view name)
{
    if (name.empty() || name.size() > MostStudyNameLength)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-';
    });
}

bool IsServedStudyFile(std::string_view name)
{
    if (name == "testitems.txt" || name == "fillers.txt")
        return true;
    return name.size() > 4 && name.substr(name.size() - 4) == ".wav";
}

FolderFile ReadFolderFile(const std::string &folder, std::string_view name)
{
    return ReadUnder(folder, {name});
}

StudyLoad LoadStudy(const std::string &studiesFolder, const std::string &study)
{
    StudyLoad load;
    if (!IsStudyName(study))
        return load;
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
    if (HasUndefinedByte(items.bytes) || HasUndefinedByte(fillers.bytes)) {
        load.problem = "the word lists hold bytes that Windows-1252 does not define (0x81, 0x8D, "
                       "0x8F, 0x90 or 0x9D), which no record may hold";
        return load;
    }

    StudySettings settings;
    settings.trialCount = static_cast<std::int32_t>(2 * testItems.size() + fillerEntries.size());
    settings.recruitingParameters = AlwaysKept;
    const FolderFile online = ReadUnder(studiesFolder, {study, "online.json"});
    if (online.found) {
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
                if (!name.is_string() || !IsStudyName(name.get<std::string>())) {
                    load.problem = "online.json: recruiting_parameters holds a name that is not "
                                   "made of letters, digits, _ and -";
                    return load;
                }
                const std::string text = name.get<std::string>();
                if (std::find(settings.recruitingParameters.begin(),
                              settings.recruitingParameters.end(), text)
                    == settings.recruitingParameters.end())
                    settings.recruitingParameters.push_back(text);
            }
        }
    }
    load.settings = std::move(settings);
    return load;
}

} // namespace server
