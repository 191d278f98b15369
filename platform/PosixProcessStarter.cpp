#include "platform/PosixProcessStarter.h"

#include <cerrno>
#include <csignal>
#include <sched.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>

extern char **environ;

namespace {
bool HoldsNul(const std::string &text)
{
    return text.find('\0') != std::string::npos;
}

// Waits for the child in the background, so that it leaves no zombie once it ends.
void ReapWhenDone(pid_t child)
{
    try {
        std::thread([child] {
            while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) { }
        }).detach();
    } catch (const std::system_error &) {
        // No thread to spare: the child stays a zombie until this program ends, which costs
        // nothing but an entry in the process table.
    }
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

bool PosixProcessStarter::startDetached(const std::string &program,
                                        const std::vector<std::string> &arguments)
{
    // A NUL would silently cut a path or an argument short: such a start is refused.
    if (program.empty() || HoldsNul(program))
        return false;
    std::vector<char *> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments) {
        if (HoldsNul(argument))
            return false;
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);

    static const SpawnSettings settings;
    pid_t child = 0;
    // posix_spawn, not posix_spawnp: the program is the file at that path, never one found on
    // PATH. It reports a program that is missing or cannot be run as a failure.
    if (posix_spawn(&child, program.c_str(), &settings.actions, &settings.attributes, argv.data(),
                    environ)
        != 0)
        return false;
    KeepOffThisProcessor(child);
    ReapWhenDone(child);
    return true;
}
