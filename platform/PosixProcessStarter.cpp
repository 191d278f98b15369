#include "platform/PosixProcessStarter.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {
bool HoldsNul(const std::string &text)
{
    return text.find('\0') != std::string::npos;
}

// A program just started runs its first milliseconds on the processor of the thread that started
// it, and on a machine whose processors share no cache the scheduler may leave it there, taking
// that processor from this thread for a whole time slice just when the window is to show what
// goes with the sound. The child is moved to the other processors this thread may use.
void KeepOffThisProcessor(pid_t child)
{
    const int here = sched_getcpu();
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (here < 0 || here >= CPU_SETSIZE || sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    if (!CPU_ISSET(here, &allowed) || CPU_COUNT(&allowed) < 2)
        return;
    CPU_CLR(here, &allowed);
    // A child that has ended already cannot be moved; nothing is lost then.
    sched_setaffinity(child, sizeof allowed, &allowed);
}

// The spawn settings, made once: no signal blocked, the usual signals at their defaults
// whatever this program does with them, and no open file but the standard streams passed on.
struct SpawnSettings
{
    SpawnSettings()
    {
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    }
    ~SpawnSettings()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings &) = delete;
    SpawnSettings &operator=(const SpawnSettings &) = delete;

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
};
} // namespace

// The endings of watched programs, handed from the threads that wait for them to the station's
// thread. Kept alive by those threads as long as one of them runs.
struct PosixProcessStarter::Endings
{
    Endings()
    {
        if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
            wake[0] = wake[1] = -1;
    }
    ~Endings()
    {
        for (int fd : wake)
            if (fd >= 0)
                close(fd);
    }
    Endings(const Endings &) = delete;
    Endings &operator=(const Endings &) = delete;

    void Add(WhenEnded whenEnded, Ending ending)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ended.emplace_back(std::move(whenEnded), std::move(ending));
        }
        const char byte = 1;
        // A full pipe already wakes the station.
        [[maybe_unused]] const ssize_t written = write(wake[1], &byte, 1);
    }

    int wake[2] {-1, -1};
    std::mutex mutex;
    std::vector<std::pair<WhenEnded, Ending>> ended;
};

namespace {
// Most of what a program says that is kept for its ending; the rest is read and passed over.
constexpr std::size_t MostSaid = 8192;

bool ArgumentVector(const std::string &program, const std::vector<std::string> &arguments,
                    std::vector<char *> &argv)
{
    // A NUL would silently cut a path or an argument short: such a start is refused.
    if (program.empty() || HoldsNul(program))
        return false;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments) {
        if (HoldsNul(argument))
            return false;
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return true;
}

const SpawnSettings &Settings()
{
    static const SpawnSettings settings;
    return settings;
}

// Starts the program; with a pipe's writing end as output, its standard output and error go
// there. Returns the child, or -1.
pid_t Spawn(const std::string &program, const std::vector<std::string> &arguments, int output)
{
    std::vector<char *> argv;
    if (!ArgumentVector(program, arguments, argv))
        return -1;
    posix_spawn_file_actions_t own;
    const posix_spawn_file_actions_t *actions = &Settings().actions;
    if (output >= 0) {
        posix_spawn_file_actions_init(&own);
        posix_spawn_file_actions_adddup2(&own, output, 1);
        posix_spawn_file_actions_adddup2(&own, output, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        posix_spawn_file_actions_addclosefrom_np(&own, 3);
#endif
        actions = &own;
    }
    pid_t child = 0;
    // posix_spawn, not posix_spawnp: the program is the file at that path, never one found on
    // PATH. It reports a program that is missing or cannot be run as a failure.
    const int error = posix_spawn(&child, program.c_str(), actions, &Settings().attributes,
                                  argv.data(), environ);
    if (output >= 0)
        posix_spawn_file_actions_destroy(&own);
    if (error != 0)
        return -1;
    KeepOffThisProcessor(child);
    return child;
}

int StatusOf(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Reads what the child says until it has closed its end, then waits for it.
ProcessStarter::Ending Await(pid_t child, int said)
{
    ProcessStarter::Ending ending;
    char block[1024];
    for (;;) {
        const ssize_t got = read(said, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        const std::size_t room = MostSaid - std::min(MostSaid, ending.said.size());
        ending.said.append(block, std::min(room, static_cast<std::size_t>(got)));
    }
    close(said);
    ending.status = StatusOf(child);
    if (ending.status != 0 && !ending.said.empty()) [[maybe_unused]]
        const ssize_t written = write(2, ending.said.data(), ending.said.size());
    return ending;
}
} // namespace

PosixProcessStarter::PosixProcessStarter()
    : endings(std::make_shared<Endings>())
{
}

bool PosixProcessStarter::StartDetached(const std::string &program,
                                        const std::vector<std::string> &arguments)
{
    const pid_t child = Spawn(program, arguments, -1);
    if (child < 0)
        return false;
    try {
        // Waited for in the background, so that it leaves no zombie once it ends.
        std::thread([child] { StatusOf(child); }).detach();
    } catch (const std::system_error &) {
        // No thread to spare: the child stays a zombie until this program ends, which costs
        // nothing but an entry in the process table.
    }
    return true;
}

bool PosixProcessStarter::StartWatched(const std::string &program,
                                       const std::vector<std::string> &arguments,
                                       WhenEnded whenEnded)
{
    int said[2];
    if (pipe2(said, O_CLOEXEC) != 0)
        return false;
    const pid_t child = Spawn(program, arguments, said[1]);
    close(said[1]);
    if (child < 0) {
        close(said[0]);
        return false;
    }
    try {
        std::thread([child, reading = said[0], endings = endings,
                     whenEnded = std::move(whenEnded)]() mutable {
            endings->Add(std::move(whenEnded), Await(child, reading));
        }).detach();
    } catch (const std::system_error &) {
        // No thread to spare: the program runs on untold, as a detached one does.
        close(said[0]);
    }
    return true;
}

std::optional<ProcessStarter::Ending>
PosixProcessStarter::Run(const std::string &program, const std::vector<std::string> &arguments)
{
    int said[2];
    if (pipe2(said, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t child = Spawn(program, arguments, said[1]);
    close(said[1]);
    if (child < 0) {
        close(said[0]);
        return std::nullopt;
    }
    return Await(child, said[0]);
}

int PosixProcessStarter::EndingsDescriptor() const
{
    return endings->wake[0];
}

void PosixProcessStarter::DeliverEndings()
{
    char bytes[64];
    while (read(endings->wake[0], bytes, sizeof bytes) > 0) { }
    std::vector<std::pair<WhenEnded, Ending>> ended;
    {
        const std::lock_guard<std::mutex> lock(endings->mutex);
        ended.swap(endings->ended);
    }
    for (auto &[whenEnded, ending] : ended)
        if (whenEnded)
            whenEnded(ending);
}
