/*
 * Does the companion's file, folder and process work through Win32 calls. WidePath turns each path
 * into the wide form these calls take, and ErrnoOf turns the system's error codes into errno
 * values, so that callers get the same kind of number as on POSIX. WriteNewFile fills and flushes
 * a file under a temporary name, then leaves the last step to PlaceWithoutReplacing. RunSpeaker
 * starts nothing and only answers that there is no speech program.
 */
#include "companion/FolderAccess.h"

#include "platform/windows/WideText.h"
#include "platform/windows/Win32.h"
#include "platform/windows/WindowsFiles.h"
#include "platform/windows/WindowsProcessStarter.h"

#include <cerrno>
#include <cstring>

namespace companion {

const char *const ProgramFileName = "veltran.exe";
const int AlreadyThere = EEXIST;
const int InputOutputError = EIO;
// A Windows PC has no speech program of ours: the lab records the sounds itself.
const bool RestIsMadeWithoutSpeech = true;

namespace {
// The C library's error number of a failure the system reported.
int ErrnoOf(DWORD error)
{
    // Both codes for a taken name give EEXIST, the value of AlreadyThere. A code not listed gives
    // EIO, so a failure never comes out as 0.
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
        return EINVAL;
    default:
        return EIO;
    }
}

// The failure value INVALID_FILE_ATTRIBUTES has all its bits set, so it has to be ruled out before
// a single bit such as the directory one is tested.
DWORD AttributesOf(const std::string &path)
{
    return GetFileAttributesW(WidePath(path).c_str());
}

// Opens with the access and sharing the experiment program uses, to see whether it could.
bool Opens(const std::string &path, DWORD access, DWORD sharing)
{
    // The open also fails when another program holds the file in a way that sharing does not
    // allow. OPEN_EXISTING keeps a missing file from being made.
    const HANDLE file = CreateFileW(WidePath(path).c_str(), access, sharing, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}
} // namespace

FileState StateOf(const std::string &path)
{
    const DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FileState::Missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return FileState::NotAFile;
    return Opens(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE) ? FileState::Readable
                                                                         : FileState::Unreadable;
}

bool Exists(const std::string &path)
{
    return AttributesOf(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string &path)
{
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::string &path)
{
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MayBeRun(const std::string &path)
{
    return StateOf(path) == FileState::Readable;
}

// A folder's attributes do not tell whether files may be made in it, so one is made. CREATE_NEW
// leaves a file of that name alone, and the delete-on-close flag removes the probe together with
// its handle.
bool FolderTakesNewFiles(const std::string &folder)
{
    const std::wstring probe = WidePath(folder + "/.veltran-check-" + ProcessTag());
    const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

bool OpensForAppending(const std::string &path)
{
    // Sharing for reading only: the answer is false while another program has the file open for
    // writing.
    return Opens(path, GENERIC_WRITE, FILE_SHARE_READ);
}

std::optional<std::string> ReadWhole(const std::string &path)
{
    if (!IsFile(path))
        return std::nullopt;
    const HANDLE file
        = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string contents;
    char buffer[65536];
    DWORD got = 0;
    bool ok = true;
    // At the end of the file ReadFile succeeds with got at 0. Keeping ok apart from got tells that
    // end from a failure, so a file read only in part gives none instead of a shortened text.
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0)
        contents.append(buffer, got);
    CloseHandle(file);
    if (!ok)
        return std::nullopt;
    return contents;
}

std::string ErrorText(int error)
{
    return std::strerror(error);
}

// The source is gone afterwards whether or not the move worked, as in the POSIX version. After a
// successful move DeleteFileW finds nothing, and its result is not looked at.
int PlaceWithoutReplacing(const std::string &from, const std::string &to)
{
    // MoveFileExW without MOVEFILE_REPLACE_EXISTING never replaces a file of that name.
    const std::wstring source = WidePath(from);
    int error = 0;
    if (!MoveFileExW(source.c_str(), WidePath(to).c_str(), MOVEFILE_WRITE_THROUGH))
        error = ErrnoOf(GetLastError());
    DeleteFileW(source.c_str());
    return error;
}

// The last parameter goes unused, as there are no mode bits to set here.
int WriteNewFile(const std::string &folder, const std::string &name, const std::string &bytes, bool)
{
    const std::string hidden = folder + "/.new-" + ProcessTag() + "-" + name;
    const std::wstring wide = WidePath(hidden);
    // CREATE_NEW fails on a name that is taken, and sharing 0 keeps other programs from opening
    // the file while it is being written.
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ErrnoOf(GetLastError());
    std::size_t done = 0;
    DWORD error = 0;
    while (done < bytes.size() && error == 0) {
        DWORD wrote = 0;
        // WriteFile counts in 32 bits, so a larger size has to be split. 2.5 MiB go out as two
        // pieces of 1 MiB and one of 0.5.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        // A success that wrote nothing is taken as a full disk, since done would not move and the
        // loop would not end.
        if (!WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr))
            error = GetLastError();
        else if (wrote == 0)
            error = ERROR_DISK_FULL;
        done += wrote;
    }
    if (error == 0 && !FlushFileBuffers(file))
        error = GetLastError();
    // Has to come before the delete or the move: the handle allows no sharing, so both would fail
    // while it is open.
    CloseHandle(file);
    if (error != 0) {
        DeleteFileW(wide.c_str());
        return ErrnoOf(error);
    }
    return PlaceWithoutReplacing(hidden, folder + "/" + name);
}

void RemoveFile(const std::string &path)
{
    DeleteFileW(WidePath(path).c_str());
}

// A Windows folder's files take its access list, which lets its users read them already.
int LetEveryoneRead(const std::string &)
{
    return 0;
}

int MakeFolders(const std::string &folder)
{
    const std::wstring wide = WidePath(folder);
    // Each folder on the way, from the top down; those that are there already are passed by.
    for (std::size_t at = wide.find(L'\\', 1);; at = wide.find(L'\\', at + 1)) {
        // With C:\lab\study in wide, the parts are C:, which is passed over as a drive, then
        // C:\lab, and last the whole path, as substr with npos takes everything.
        const std::wstring part = wide.substr(0, at);
        const bool drive = part.size() == 2 && part[1] == L':';
        if (!drive && !part.empty() && !CreateDirectoryW(part.c_str(), nullptr)
            && GetLastError() != ERROR_ALREADY_EXISTS)
            return ErrnoOf(GetLastError());
        if (at == std::wstring::npos)
            break;
    }
    // ERROR_ALREADY_EXISTS also comes when a plain file has the name, so the end result is
    // checked; such a file gives ENOTDIR.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
        ? 0
        : ENOTDIR;
}

// Part of the temporary names, so that two companions running in one folder do not take the same
// one.
std::string ProcessTag()
{
    return std::to_string(GetCurrentProcessId());
}

std::unique_ptr<ProcessStarter> ProgramStarter()
{
    return std::make_unique<WindowsProcessStarter>();
}

std::unique_ptr<Files> ProgramFolderFiles()
{
    return std::make_unique<WindowsFiles>();
}

// The closing true matches what the POSIX version returns when its program cannot be started.
SpeakerRun RunSpeaker(const std::vector<std::string> &arguments, const std::string &)
{
    return {false, arguments[0] + " could not be started (no speech program on this PC)", true};
}

std::string OwnProgramFolder()
{
    // GetModuleFileNameW cuts off a path that does not fit and returns the full buffer size. Only
    // a smaller length means a complete path; otherwise the buffer doubles from 260 to 520, 1040
    // and so on.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length
            = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return ".";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return Utf8FromWide(slash == std::wstring::npos ? L"." : path.substr(0, slash));
}

} // namespace companion
