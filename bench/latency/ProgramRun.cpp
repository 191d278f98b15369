/*
 * Runs a program in a throwaway copy of its demo folder and lets the caller watch it from outside.
 * The constructor builds the folder, start() spawns the program there with its own environment and
 * session, and records() and peakKilobytes() read what the run leaves in Results.txt and /proc.
 * All process handling turns on child: running() and waitForEnd() reap the program, kill what is
 * left of its process group and set child back to -1, so memory must be read before either sees
 * the end.
 */
#include "ProgramRun.h"

#include "XStation.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;

namespace {
// Lines of a word list; a line ends at CR LF, CR or LF, and a break after the last is optional.
int CountLines(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    int lines = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Stepping onto the LF makes a CR LF pair count once: "a\r\nb" gives one break here and
        // one more line for the unterminated "b", so 2. Blank lines count too, and a file that
        // cannot be opened gives 0.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        if (text[i] == '\r' || text[i] == '\n')
            ++lines;
    }
    if (!text.empty() && text.back() != '\r' && text.back() != '\n')
        ++lines;
    return lines;
}
} // namespace

ProgramRun::ProgramRun(const std::string &demoFolder, const std::string &displayName)
    : display(displayName)
{
    std::string pattern = (fs::temp_directory_path() / "veltran-latency-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so it needs the string's own buffer.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    // The demo folder as it stands: program, player, word lists and sounds; no earlier results.
    for (const fs::directory_entry &entry : fs::directory_iterator(demoFolder)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name == "Results.txt"
            || name.rfind("BackupOfResults_", 0) == 0)
            continue;
        fs::copy_file(entry.path(), fs::path(folder) / name, fs::copy_options::overwrite_existing);
    }
    if (!fs::exists(fs::path(folder) / "veltran"))
        throw std::runtime_error(demoFolder + " holds no program (build the target demo)");
    // Each test item counts for two trials and each filler for one: 10 items and 5 fillers make
    // 25.
    trials = 2 * CountLines(fs::path(folder) / "testitems.txt")
        + CountLines(fs::path(folder) / "fillers.txt");
    std::ofstream(fs::path(folder) / "asound.conf") << "pcm.!default { type null }\n";
    fs::create_directories(fs::path(folder) / "runtime");
    fs::permissions(fs::path(folder) / "runtime", fs::perms::owner_all);
}

ProgramRun::~ProgramRun()
{
    // running() also reaps a program that has already ended and clears child, so neither kill
    // below can then hit a stale process id.
    if (child > 0 && running()) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    // The players of the run are in the program's process group.
    if (child > 0)
        kill(-child, SIGKILL);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

double ProgramRun::start()
{
    // This process's environment, less what the run sets itself.
    const std::vector<std::string> replaced {
        "DISPLAY=",         "ALSA_CONFIG_PATH=", "QT_QPA_PLATFORM=",
        "XDG_RUNTIME_DIR=", "WAYLAND_DISPLAY=",  "XAUTHORITY="};
    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        if (std::none_of(replaced.begin(), replaced.end(),
                         [&](const std::string &name) { return entry.rfind(name, 0) == 0; }))
            environment.push_back(entry);
    }
    environment.push_back("DISPLAY=" + display);
    environment.push_back("ALSA_CONFIG_PATH=" + folder + "/asound.conf");
    environment.push_back("QT_QPA_PLATFORM=xcb");
    environment.push_back("XDG_RUNTIME_DIR=" + folder + "/runtime");
    // These pointers lead into the strings of environment, so nothing may be added to it from here
    // until the spawn.
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = folder + "/veltran";
    char *argv[] = {program.data(), nullptr};

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own (and so a process group of its own), as a desktop starts a program:
    // where the kernel schedules each session as a group (autogroup, Debian's default), the
    // program does not queue behind a build started in a terminal, whose session is another group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (folder + "/program.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order they were added: stdout must already be the log when stderr is
    // made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Taken after all the preparation, so that a latency measured from it holds the spawn but not
    // the building of the environment.
    const double before = MonotonicSeconds();
    const int failed
        = posix_spawn(&child, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        throw std::runtime_error("the program could not be started");
    return before;
}

bool ProgramRun::running()
{
    if (child <= 0)
        return false;
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) {
        // The session made at the spawn gives the group the program's own id, so the negative id
        // reaches processes that outlive it. The exit status is dropped here: a later waitForEnd()
        // returns -1.
        kill(-child, SIGKILL);
        child = -1;
        return false;
    }
    return true;
}

int ProgramRun::waitForEnd(double timeoutSeconds)
{
    const double deadline = MonotonicSeconds() + timeoutSeconds;
    while (child > 0 && MonotonicSeconds() < deadline) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            kill(-child, SIGKILL);
            child = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        usleep(2000);
    }
    // After a timeout child stays set and the program keeps running, until a later call or the
    // destructor deals with it.
    return -1;
}

std::vector<std::vector<std::string>> ProgramRun::records() const
{
    std::ifstream in(fs::path(folder) / "Results.txt", std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    std::vector<std::vector<std::string>> result;
    std::size_t at = 0;
    // Only text closed by CR LF becomes a record, so a line still being written waits for a later
    // call: "a\tb\r\nc" gives the single record {a, b}.
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::vector<std::string> fields;
        const std::string line = text.substr(at, end - at);
        std::size_t from = 0;
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            fields.push_back(line.substr(from, tab - from));
        fields.push_back(line.substr(from));
        result.push_back(fields);
    }
    return result;
}

long ProgramRun::peakKilobytes() const
{
    std::ifstream in("/proc/" + std::to_string(child) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}
