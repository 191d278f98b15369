/*
 * Does the companion's file, folder and process work with POSIX and Linux calls. Files are written
 * in two steps: WriteHidden fills and syncs a file under a hidden name, then WriteNewFile places
 * it only if the final name is free, while ReplaceFile renames it over what is there. The final
 * name thus never shows a half-written file. Calls that change files report 0 or an errno value,
 * except RemoveFile, which reports nothing. RunSpeaker runs a child program with pipes on its
 * input and error output.
 */
#include "companion/FolderAccess.h"

#include "platform/PosixFiles.h"
#include "platform/PosixProcessStarter.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace companion {

const char *const ProgramFileName = "veltran";
// What PlaceWithoutReplacing, and through it WriteNewFile, returns when the name is taken.
const int AlreadyThere = EEXIST;
const int InputOutputError = EIO;
// espeak-ng is one package away (the message says which).
const bool RestIsMadeWithoutSpeech = false;

// stat follows links, so a dangling link is Missing, as is a path that cannot be looked up for
// another reason.
FileState StateOf(const std::string &path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return FileState::Missing;
    // Tested before the open, because opening a named pipe for reading would wait for a writer.
    if (!S_ISREG(info.st_mode))
        return FileState::NotAFile;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return FileState::Unreadable;
    ::close(fd);
    return FileState::Readable;
}

// Unlike StateOf, this does not follow a link: a dangling one still takes up the name.
bool Exists(const std::string &path)
{
    struct stat info
    {
    };
    return ::lstat(path.c_str(), &info) == 0;
}

bool IsFolder(const std::string &path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string &path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool MayBeRun(const std::string &path)
{
    // X_OK also holds for a folder that may be searched, so the file test is needed as well.
    return IsFile(path) && ::access(path.c_str(), X_OK) == 0;
}

bool FolderTakesNewFiles(const std::string &folder)
{
    // A new name in a folder needs both write and search permission.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool OpensForAppending(const std::string &path)
{
    // Without O_CREAT a missing file gives false instead of being made.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::optional<std::string> ReadWhole(const std::string &path)
{
    if (!IsFile(path))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return contents;
}

std::string ErrorText(int error)
{
    return std::strerror(error);
}

// A file of the folder is never replaced, also when another program made it meanwhile.
int PlaceWithoutReplacing(const std::string &from, const std::string &to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // Kept now, as later calls may change errno. The hidden name goes in either case: after a link
    // it is a second name of the placed file, after a failure a leftover.
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without that kind of rename: a hard link fails the same way when the
        // name is taken.
        error = ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    ::unlink(from.c_str());
    return error;
}

namespace {
// Writes bytes to the hidden file, synced and with the mode asked for (whatever the umask took away
// from it at creation). Returns 0, or the error number; the hidden file is gone after an error.
int WriteHidden(const std::string &hidden, const std::string &bytes, mode_t mode)
{
    // O_EXCL refuses a name that is taken, links included. That failure returns before the unlink
    // below, so a file this call did not make stays.
    const int fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return errno;
    int error = 0;
    std::size_t done = 0;
    // write may take fewer bytes than asked, so each turn goes on from done. A return of 0 counts
    // as EIO, or the loop could run forever.
    while (done < bytes.size() && error == 0) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    // The sync has to come before the caller's rename, or a crash could leave the final name on
    // data that never reached the disk.
    if (error == 0 && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0))
        error = errno;
    // close can report a late write error; an earlier error takes precedence.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(hidden.c_str());
    return error;
}
} // namespace

// The hidden file lies in the same folder because neither a rename nor a hard link can cross file
// systems. For process 1234 it is called .new-1234- and then the name.
int WriteNewFile(const std::string &folder, const std::string &name, const std::string &bytes,
                 bool runnable)
{
    const std::string hidden = folder + "/.new-" + ProcessTag() + "-" + name;
    if (const int error = WriteHidden(hidden, bytes, runnable ? 0755 : 0644))
        return error;
    return PlaceWithoutReplacing(hidden, folder + "/" + name);
}

// The rename swaps the new file in as one step, so the old contents stay in place until the new
// ones are complete.
int ReplaceFile(const std::string &folder, const std::string &name, const std::string &bytes,
                bool runnable, const std::string &hiddenPrefix)
{
    const std::string hidden = folder + "/" + hiddenPrefix + ProcessTag() + "-" + name;
    ::unlink(hidden.c_str()); // left by a run of this tag that was killed
    if (const int error = WriteHidden(hidden, bytes, runnable ? 0755 : 0644))
        return error;
    if (::rename(hidden.c_str(), (folder + "/" + name).c_str()) != 0) {
        const int error = errno;
        ::unlink(hidden.c_str());
        return error;
    }
    return 0;
}

void RemoveFile(const std::string &path)
{
    ::unlink(path.c_str());
}

int MakeFolders(const std::string &folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return error ? error.value() : 0;
}

int LetEveryoneRead(const std::string &path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return errno;
    // Permissions are only added: a file at 0640 becomes 0644 and a folder at 0700 becomes 0755. A
    // folder needs the search bits as well, or the files in it could not be opened.
    mode_t mode = info.st_mode | S_IRUSR | S_IRGRP | S_IROTH;
    if (S_ISDIR(info.st_mode))
        mode |= S_IXUSR | S_IXGRP | S_IXOTH;
    // The mask drops the file type bits that stat puts into st_mode.
    return ::chmod(path.c_str(), mode & 07777) == 0 ? 0 : errno;
}

std::string ProcessTag()
{
    return std::to_string(::getpid());
}

std::unique_ptr<ProcessStarter> ProgramStarter()
{
    return std::make_unique<PosixProcessStarter>();
}

std::unique_ptr<Files> ProgramFolderFiles()
{
    return std::make_unique<PosixFiles>();
}

// Looks up arguments[0] through PATH, so arguments must not be empty. The SIGPIPE setting belongs
// to the whole process, so each return after the change has to put it back.
SpeakerRun RunSpeaker(const std::vector<std::string> &arguments, const std::string &text)
{
    SpeakerRun run;
    int input[2];
    int errors[2];
    // O_CLOEXEC closes the original pipe ends in the child, while the copies made by dup2 stay
    // open. Otherwise the child would hold the write end of its own input and never see the text
    // end.
    if (::pipe2(input, O_CLOEXEC) != 0)
        return {false, ErrorText(errno)};
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(input[0]);
        ::close(input[1]);
        return {false, ErrorText(error)};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    // A speech program that ends before it has read its text must not end this program: the
    // broken pipe is ignored here, and set back to its default for the speech program.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    struct sigaction ignore
    {
    };
    struct sigaction before
    {
    };
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);

    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp returns the error number itself, so errno is not read here.
    const int spawned
        = ::posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    ::close(errors[1]);
    if (spawned != 0) {
        ::close(input[1]);
        ::close(errors[0]);
        ::sigaction(SIGPIPE, &before, nullptr);
        return {false, arguments[0] + " could not be started (" + ErrorText(spawned) + ")", true};
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(input[1], text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // it ended early; its status says why
        done += static_cast<std::size_t>(n);
    }
    ::close(input[1]);
    std::string said;
    char buffer[4096];
    // The end comes only when no process holds the write end any more, which is why this process
    // closed its errors[1] above.
    for (;;) {
        const ssize_t n = ::read(errors[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Output beyond this is still read, so that a full pipe does not hold up the child, but it
        // is dropped; said stays below 8192 bytes.
        if (said.size() < 4096)
            said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(errors[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    ::sigaction(SIGPIPE, &before, nullptr);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
        said.pop_back();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {true, said};
    // With status 1 and "no voice" on its error output, the problem reads as the program's name,
    // then " ended with status 1: no voice".
    run.problem = arguments[0]
        + (WIFEXITED(status) ? " ended with status " + std::to_string(WEXITSTATUS(status))
                             : std::string(" was ended by a signal"));
    if (!said.empty())
        run.problem += ": " + said;
    return run;
}

// The link /proc/self/exe leads to the running program whatever the working folder or argv[0]; if
// it cannot be read, the working folder stands in.
std::string OwnProgramFolder()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

} // namespace companion
