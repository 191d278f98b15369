/*
 * Runs helper programs in three ways: long-lived children that write to a log, short commands
 * whose output is captured, and a temporary PostgreSQL server driven through its own tools. The
 * cluster is built on the captured commands: create() prepares the data and starts the server,
 * after which stop() and start() can alternate on the same data and port. A scratch folder that
 * holds a cluster must outlive it, since its destructor deletes everything inside. Expected
 * failures come back as a result with a reason; failing pipes, ports and scratch folders throw.
 */
#include "Processes.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace load {

namespace {
// The result points into the caller's strings, so arguments must outlive it. The casts only suit
// the spawn calls, which do not change the text.
std::vector<char *> ArgumentVector(const std::vector<std::string> &arguments)
{
    std::vector<char *> argv;
    for (const std::string &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Reads until every holder of the write end has closed it. An interrupted read is repeated; any
// other error ends with the text gathered so far.
std::string ReadAll(int fd)
{
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    return text;
}
} // namespace

// SIGKILL cannot be caught or ignored, so the wait inside stop() does not depend on the child's
// cooperation.
ChildProcess::~ChildProcess()
{
    if (pid > 0)
        stop(SIGKILL);
}

bool ChildProcess::start(const std::vector<std::string> &arguments, const std::string &logFile,
                         std::string &why)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // Actions run in the order added: output must already be the log when errors are pointed at
    // it. Sharing one appending file keeps both streams from overwriting each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    auto argv = ArgumentVector(arguments);
    // No search through PATH here, so the first argument must be a path. Call this only while no
    // child is held, because pid is overwritten.
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The error is the return value, not errno, and pid has no defined value after a failure, so
    // it is set back to -1.
    if (error != 0) {
        pid = -1;
        why = "cannot start " + arguments[0] + ": " + std::strerror(error);
        return false;
    }
    return true;
}

void ChildProcess::stop(int signal)
{
    if (pid <= 0)
        return;
    ::kill(pid, signal);
    // Only these two signals are followed by a wait, which has no time limit. After any other
    // signal the child is still held and can be signalled again.
    if (signal == SIGKILL || signal == SIGTERM) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        pid = -1;
    }
}

bool ChildProcess::running()
{
    if (pid <= 0)
        return false;
    int status = 0;
    // Gives 0 while the child lives. Once it has been reaped its number may be reused, so it is
    // forgotten before a later signal could hit a stranger.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return false;
    }
    return true;
}

long ChildProcess::memoryKiB(const std::string &field) const
{
    if (pid <= 0)
        return 0;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The field includes its colon: for "VmRSS:" the line "VmRSS:   5120 kB" gives 5120, as strtol
    // skips the blanks and stops at the unit. An absent field gives 0.
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + field.size(), nullptr, 10);
    return 0;
}

std::string RunAndCapture(const std::vector<std::string> &arguments, int &status,
                          std::string *standardError)
{
    int out[2], err[2];
    // Close-on-exec keeps the original ends out of the child; the copies made by dup2 stay open
    // across the exec.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    auto argv = ArgumentVector(arguments);
    pid_t child = -1;
    // Unlike ChildProcess::start, this searches PATH, which a bare name such as runuser needs.
    const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (error != 0) {
        ::close(out[0]);
        ::close(err[0]);
        status = -1;
        if (standardError)
            *standardError = "cannot start " + arguments[0] + ": " + std::strerror(error);
        return {};
    }
    // Standard error is read beside standard output, so that neither pipe fills up.
    std::string errors;
    std::thread errorReader([&] { errors = ReadAll(err[0]); });
    std::string output = ReadAll(out[0]);
    // Only after the join may errors be read here, since the other thread writes it without a
    // lock.
    errorReader.join();
    ::close(out[0]);
    ::close(err[0]);
    int raw = 0;
    // Waiting comes after both pipes are drained, because a child blocked on a full pipe would
    // never end.
    while (::waitpid(child, &raw, 0) < 0 && errno == EINTR) { }
    // An exit code of 3 gives 3; death by a signal gives -1, the same as a failed start.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (standardError)
        *standardError = errors;
    return output;
}

int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose, and getsockname tells which it chose. The socket is closed
    // before returning, so the number is not reserved.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        ::close(fd);
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

bool WaitForPort(int port, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Tries at least once, even with 0 seconds. Each try takes a new socket, as one whose connect
    // failed is not reliably usable again. The listener sees the successful try as a client that
    // leaves at once.
    do {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool open
            = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        if (open)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

namespace {
std::string MakeScratch(const std::string &prefix)
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    // Replaces the six X in place, so pattern then holds the real name. The folder starts out open
    // to its owner only.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a scratch folder");
    // Others may pass through (not list it), so that a PostgreSQL cluster in it, which runs as
    // another user, reaches its own folder.
    ::chmod(pattern.c_str(), 0711);
    return pattern;
}
} // namespace

ScratchFolder::ScratchFolder(const std::string &prefix)
    : folder(MakeScratch(prefix))
{
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    // A destructor must not throw, so whatever cannot be removed is left behind.
    std::filesystem::remove_all(folder, ignored);
}

PostgresCluster::PostgresCluster(const std::string &where)
    : folder(where)
    , bin(programs())
{
}

PostgresCluster::~PostgresCluster()
{
    // Immediate mode skips the orderly shutdown work, and the next start would need recovery;
    // stop() with another mode avoids that.
    if (running)
        stop("immediate");
}

std::string PostgresCluster::programs()
{
    // The first match wins, so the lowest version is taken when several are installed. Both tools
    // must be executable; an empty result means none was found.
    for (const char *candidate :
         {"/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/16/bin", "/usr/lib/postgresql/17/bin"})
        if (::access((std::string(candidate) + "/initdb").c_str(), X_OK) == 0
            && ::access((std::string(candidate) + "/pg_ctl").c_str(), X_OK) == 0)
            return candidate;
    return {};
}

std::vector<std::string> PostgresCluster::asOwner(std::vector<std::string> command) const
{
    if (::geteuid() != 0)
        return command;
    // Run as root, "initdb -D x" becomes "runuser -u postgres -- initdb -D x". The two dashes keep
    // runuser from reading the command's options as its own.
    command.insert(command.begin(), {"runuser", "-u", "postgres", "--"});
    return command;
}

std::string PostgresCluster::whyItCannotRun()
{
    if (programs().empty())
        return "PostgreSQL's initdb and pg_ctl are not installed (Debian's postgresql package)";
    if (::geteuid() == 0 && !::getpwnam("postgres"))
        return "PostgreSQL does not run as root and there is no postgres user to run it as";
    return {};
}

bool PostgresCluster::create(std::string &why)
{
    why = whyItCannotRun();
    if (!why.empty())
        return false;
    if (::geteuid() == 0) {
        const passwd *owner = ::getpwnam("postgres");
        // The top folder is enough: initdb creates the data below it as the new owner.
        if (::chown(folder.c_str(), owner->pw_uid, owner->pw_gid) != 0) {
            why = "cannot give " + folder + " to the postgres user";
            return false;
        }
        // The user must reach the folder through the ones above it (a private TMPDIR is not).
        for (std::filesystem::path p = std::filesystem::path(folder).parent_path();
             !p.empty() && p != p.root_path(); p = p.parent_path())
            if (::access(p.c_str(), F_OK) == 0) {
                struct stat info;
                // Passing through a folder needs its execute bit for others. For /tmp/a/b the loop
                // checks /tmp/a and then /tmp, and leaves out the root.
                if (::stat(p.c_str(), &info) == 0 && (info.st_mode & S_IXOTH) == 0) {
                    why = "the postgres user cannot reach " + folder + " (" + p.string()
                        + " is closed to others)";
                    return false;
                }
            }
    }
    // Chosen once and kept, so url() stays valid when the server is stopped and started again.
    port = FreePort();
    int status = 0;
    std::string errors;
    // Local logins are set up without a password, which is why url() carries none.
    RunAndCapture(asOwner({bin + "/initdb", "-D", folder + "/data", "-A", "trust", "-U", "postgres",
                           "-E", "UTF8", "--no-instructions"}),
                  status, &errors);
    if (status != 0) {
        why = "initdb failed: " + errors;
        return false;
    }
    return start(why);
}

bool PostgresCluster::start(std::string &why)
{
    int status = 0;
    std::string errors;
    // The socket goes into the folder where url() looks for it. pg_ctl passes this text through a
    // shell, so the folder's path must hold no blanks or quotes.
    const std::string options = "-k " + folder + " -c listen_addresses='' -p "
        + std::to_string(port) + " -c max_connections=200";
    // With -w the command returns once the server accepts connections, or fails after 60 seconds,
    // so callers may connect right after a true result.
    RunAndCapture(asOwner({bin + "/pg_ctl", "-D", folder + "/data", "-l", folder + "/postgres.log",
                           "-o", options, "-w", "-t", "60", "start"}),
                  status, &errors);
    if (status != 0) {
        why = "pg_ctl start failed: " + errors + " (see " + folder + "/postgres.log)";
        return false;
    }
    running = true;
    return true;
}

bool PostgresCluster::stop(const std::string &mode)
{
    int status = 0;
    RunAndCapture(
        asOwner({bin + "/pg_ctl", "-D", folder + "/data", "-m", mode, "-w", "-t", "60", "stop"}),
        status);
    // Cleared whatever pg_ctl answered, so the destructor makes no second attempt; the result
    // tells whether the stop worked.
    running = false;
    return status == 0;
}

std::string PostgresCluster::url() const
{
    // A host that begins with a slash is read as a socket directory, so folder must be absolute.
    // The port picks the socket file in it: 40123 means .s.PGSQL.40123.
    return "postgresql://postgres@/postgres?host=" + folder + "&port=" + std::to_string(port);
}

} // namespace load
