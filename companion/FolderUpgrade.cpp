/*
 * Brings the program and the player of one folder up to the copies held in another. RunUpgrade
 * turns the command line into a request, and UpgradeProgramFolder checks both folders, takes the
 * lock on the folder's program, asks both programs for their version in a child process and then
 * replaces the files that differ. The refusals come before the first write, which is why they can
 * say that nothing was changed. Exit status 1 stands for a refusal or a failed replacement, 2 for
 * a wrong command line.
 */
#include "FolderUpgrade.h"

#include "FolderAccess.h"
#include "NewFolder.h"
#include "StudyLauncher.h"

#include "platform/ProgramFileLock.h"
#include "platform/RunningPrograms.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace companion {
namespace {

constexpr const char *ProgramFile = "veltran";
constexpr const char *PlayerFile = "mplay32.exe";
// Long enough for a loaded station, short enough that a program that does not end is not
// waited for.
constexpr auto VersionWait = std::chrono::seconds(10);

std::string Path(const std::string &folder, const std::string &name)
{
    return folder + "/" + name;
}

// The environment of a program asked its version: this one's, with no display to open and a
// display platform that does not exist, so that a program that takes --version for anything else
// ends at its start, before it has read or written the folder.
std::vector<std::string> VersionEnvironment()
{
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        // The equals sign belongs to each prefix, so a variable whose name merely begins with
        // DISPLAY is kept.
        const std::string_view text(*entry);
        if (text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY=")
            || text.starts_with("QT_QPA_PLATFORM="))
            continue;
        environment.emplace_back(text);
    }
    // An inherited QT_QPA_PLATFORM was dropped above, so this is the one entry of that name and no
    // older value can win over it.
    environment.emplace_back("QT_QPA_PLATFORM=veltran-version-only");
    return environment;
}

// A rename lasts through a power cut only once the directory itself is synced. This is a best
// effort: a folder that cannot be opened or synced is passed over without a message.
void SyncFolder(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Worded to fit after "was" and "is now", with or without a number.
std::string Told(const std::optional<std::string> &version)
{
    return version ? "version " + *version : "a version that does not tell its number";
}

std::string Joined(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

// Runs the program with its standard output on a pipe, reads up to the first line end, waits for
// the exit and only then looks at the text. The caller is blocked meanwhile: up to ten seconds for
// the line and about two more for the end. The child is reaped on every path after the fork.
std::optional<std::string> ProgramVersion(const std::string &program)
{
    // Close-on-exec keeps both pipe ends out of the started program; the dup2 copy on its standard
    // output does not inherit that flag, so it is the one end the program holds.
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return std::nullopt;
    // Everything execve needs is built before the fork, because the child may not allocate memory.
    // envp and argv point into these strings, so they must stay alive and unresized until then.
    std::vector<std::string> environment = VersionEnvironment();
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program;
    std::string option = "--version";
    char *argv[] = {path.data(), option.data(), nullptr};

    // Run by root, a program of another user's folder runs as that user: upgrading a folder
    // must not give its owner's file root's rights.
    struct stat owner
    {
    };
    if (::stat(program.c_str(), &owner) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        return std::nullopt;
    }
    // Only root can take on another user's identity; for other callers the program runs as the
    // caller.
    const bool asOwner = ::geteuid() == 0 && owner.st_uid != 0;

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(output[0]);
        ::close(output[1]);
        return std::nullopt;
    }
    if (child == 0) {
        // Only async-signal-safe calls here. A program that aborts leaves no core file behind.
        const struct rlimit noCore
        {
            0, 0
        };
        ::setrlimit(RLIMIT_CORE, &noCore);
        // The order matters: once setuid has given up root, the groups can no longer be changed.
        // If one step fails the child ends with 127 rather than start the program with root's
        // rights.
        if (asOwner
            && (::setgroups(0, nullptr) != 0 || ::setgid(owner.st_gid) != 0
                || ::setuid(owner.st_uid) != 0))
            ::_exit(127);
        const int nothing = ::open("/dev/null", O_RDWR);
        if (nothing >= 0) {
            ::dup2(nothing, STDIN_FILENO);
            ::dup2(nothing, STDERR_FILENO);
            // If the parent had a standard stream closed, open may have returned 0 to 2 itself,
            // and closing that would take away the stream just set up.
            if (nothing > STDERR_FILENO)
                ::close(nothing);
        }
        ::dup2(output[1], STDOUT_FILENO);
        ::execve(path.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(output[1]);
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + VersionWait;
    bool ended = false;
    // End of file can arrive here because the parent has closed its own copy of the writing end;
    // with it open, a silent program that ended would be waited for until the deadline.
    for (;;) {
        // The time left is worked out anew each round, so a program that sends a byte now and then
        // cannot stretch the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd wait {output[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // Zero is the timeout and a negative value a failed poll; both leave ended false, so the
        // child is killed below without a grace period.
        if (ready <= 0)
            break;
        char buffer[512];
        const ssize_t n = ::read(output[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        said.append(buffer, static_cast<std::size_t>(n));
        // The first line is all it has to tell.
        if (said.find('\n') != std::string::npos || said.size() > 4096) {
            ended = true;
            break;
        }
    }
    ::close(output[0]);
    int status = 0;
    // 0 while the child still runs, its process id once reaped. The loop below makes 100 tries 20
    // ms apart, about 2 seconds; when ended is false it is not entered and gone stays 0.
    pid_t gone = 0;
    // A program that has told its line or closed its output is given a moment to end; one that
    // has not is ended.
    for (int k = 0; ended && k < 100 && (gone = ::waitpid(child, &status, WNOHANG)) == 0; ++k)
        ::usleep(20000);
    if (gone <= 0) {
        ::kill(child, SIGKILL);
        // Waiting after the kill removes the dead child from the process table; a signal that
        // interrupts the wait must not cut it short.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
        return std::nullopt;
    }
    // This also takes in the 127 with which the child reports that it could not start the program.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    const std::string prefix = "veltran ";
    // For "veltran 0.1.0" and a line end, end is 13 and the prefix is 8 long, so 5 characters are
    // cut out: "0.1.0". A line end within the first 8 characters fails the comparison, so the
    // length cannot go below zero.
    const std::size_t end = said.find('\n');
    if (end == std::string::npos || said.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const std::string version = said.substr(prefix.size(), end - prefix.size());
    // The text ends up in messages, so spaces, control characters and overlong answers make it no
    // version at all.
    if (version.empty() || version.size() > 64
        || version.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"
                                     "ABCDEFGHIJKLMNOPQRSTUVWXYZ.+~-")
            != std::string::npos)
        return std::nullopt;
    return version;
}

int UpgradeProgramFolder(const UpgradeRequest &request, std::ostream &out)
{
    const std::string &folder = request.folder;
    struct stat info
    {
    };
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        out << folder << ": no such folder.\nNothing was changed.\n";
        return 1;
    }
    const std::string program = Path(folder, ProgramFile);
    if (!IsFile(program)) {
        out << folder << ": not a program folder (it holds no program " << ProgramFile
            << "); veltran-companion new makes one.\nNothing was changed.\n";
        return 1;
    }
    for (const char *name : {ProgramFile, PlayerFile}) {
        if (!IsFile(Path(request.programFrom, name))) {
            out << Path(request.programFrom, name)
                << ": not found, so there is nothing to upgrade to (--from names a folder that "
                   "holds the program and the player).\nNothing was changed.\n";
            return 1;
        }
    }

    // A run of any user holds the lock on the program file; a program from before the lock is
    // found by the file it runs. The lock is kept until the new files are in place, so a program
    // started meanwhile waits for them.
    const ProgramFileLock upgrading(program, ProgramFileLock::Kind::Exclusive);
    // Asked even when the lock was refused, so that the message can name the processes.
    std::vector<int> running = ProcessesRunning(program);
    if (!upgrading.Held() || !running.empty()) {
        // EWOULDBLOCK means that somebody else holds the lock, which is a running program; another
        // error concerns the file itself.
        if (!upgrading.Held() && upgrading.Failure() != EWOULDBLOCK) {
            out << program << ": cannot be read (" << std::strerror(upgrading.Failure())
                << ").\nNothing was changed.\n";
            return 1;
        }
        out << folder << ": its program is running";
        if (!running.empty()) {
            out << " (process";
            for (const int pid : running)
                out << " " << pid;
            out << ")";
        }
        out << ". End the run, then upgrade the folder.\nNothing was changed.\n";
        return 1;
    }

    // Asked now, since the old file is gone after the replacement. No answer is accepted here, as
    // it only goes into the message; the new program must answer.
    const std::optional<std::string> had = ProgramVersion(program);
    const std::optional<std::string> has = ProgramVersion(Path(request.programFrom, ProgramFile));
    if (!has) {
        out << Path(request.programFrom, ProgramFile)
            << ": does not tell its version, so it is not a program to upgrade to.\n"
               "Nothing was changed.\n";
        return 1;
    }

    std::vector<std::string> replaced;
    int status = 0;
    // The player first: an upgrade cut off between the two leaves the old program with the new
    // player, which plays a sound file as every player has.
    for (const char *name : {PlayerFile, ProgramFile}) {
        const std::optional<std::string> installed = ReadWhole(Path(request.programFrom, name));
        if (!installed) {
            out << Path(request.programFrom, name) << ": cannot be read.\n";
            status = 1;
            break;
        }
        // An unreadable or absent file in the folder compares unequal and is replaced. Equal files
        // are not touched, so a second upgrade replaces nothing.
        if (ReadWhole(Path(folder, name)) == installed)
            continue;
        if (const int error = ReplaceFile(folder, name, *installed, true, ".upgrade-");
            error != 0) {
            out << Path(folder, name) << ": could not be replaced (" << std::strerror(error)
                << "); it is left as it was.\n";
            status = 1;
            break;
        }
        replaced.push_back(name);
    }
    // Done after a failure too, since the player may already have been renamed into place.
    SyncFolder(folder);

    std::vector<std::string> made;
    std::vector<std::string> kept;
    // The launcher is written even when neither file differed, but not after a failed replacement.
    if (status == 0)
        PutStudyLauncher(folder, true, made, kept, out);

    if (replaced.empty() && status == 0) {
        out << folder << ": the program and the player are already the installed ones ("
            << Told(has) << ").\n";
        return 0;
    }
    if (!replaced.empty()) {
        // The program now in the folder is asked again, so the message tells what is really there.
        // If only the player differed, both numbers are the same.
        out << folder << ": the program was " << Told(had) << " and is now "
            << Told(ProgramVersion(program)) << ".\n";
        out << "Replaced: " << Joined(replaced) << ".\n";
    }
    out << "Left as they were: the word lists, the sounds, Results.txt and its backups.\n";
    return status;
}

constexpr const char *UpgradeUsage
    = "  veltran-companion upgrade FOLDER [--from DIR]\n"
      "      Replaces the program and the player of the program folder FOLDER by the\n"
      "      installed ones, leaving its lists, sounds, Results.txt and backups as they\n"
      "      are, and tells which version it had and has. Refuses while its program runs.\n"
      "      --from DIR takes the program and the player from DIR (default: the folder of\n"
      "      this command).\n";

const char *FolderUpgradeUsage()
{
    return UpgradeUsage;
}

int RunUpgrade(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    UpgradeRequest request;
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--from") {
            if (i + 1 == args.size()) {
                err << "--from needs a folder.\n" << UpgradeUsage;
                return 2;
            }
            // The next argument is taken whatever it looks like, and a later --from overrides an
            // earlier one.
            request.programFrom = args[++i];
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            // A lone "-" does not come here; it counts as a folder name.
            err << "Unknown option " << args[i] << ".\n" << UpgradeUsage;
            return 2;
        } else {
            folders.push_back(args[i]);
        }
    }
    if (folders.size() != 1) {
        err << "upgrade needs exactly one folder.\n" << UpgradeUsage;
        return 2;
    }
    request.folder = folders[0];
    // "study//" becomes "study", so that joined paths and messages hold single slashes; "/" itself
    // is kept.
    while (request.folder.size() > 1 && request.folder.back() == '/')
        request.folder.pop_back();
    if (request.programFrom.empty())
        request.programFrom = OwnProgramFolder();
    return UpgradeProgramFolder(request, out);
}

} // namespace companion
