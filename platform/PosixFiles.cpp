#include "platform/PosixFiles.h"

#include "platform/RecordNote.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Reads until the end, or returns an errno.
int ReadDescriptor(int fd, std::string &contents)
{
    contents.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        contents.append(buffer, static_cast<std::size_t>(n));
    }
}

int WriteWhole(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}
// Syncs the folder that holds a file, so that a file just created keeps its name after a crash.
int SyncFolderOf(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "."
        : slash == 0                                      ? "/"
                                                          : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems do not sync folders; the file itself is synced all the same.
    return error == EINVAL ? 0 : error;
}
// True when the open file is still the one its path names.
bool StillAtItsPath(int fd, const std::string &path)
{
    struct stat open
    {
    };
    struct stat named
    {
    };
    if (::fstat(fd, &open) != 0 || open.st_nlink == 0)
        return false;
    if (::stat(path.c_str(), &named) != 0)
        return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

std::string NoteOf(const std::string &path)
{
    return RecordNote::PathOf(path, "/");
}

// Makes the note of a file for the records to come and keeps it locked while the file is open, so
// that another program starting meanwhile leaves its records alone. Returns the note's descriptor,
// or -1 when the folder does not take it or a note is there already (another program's, or one
// that could not be acted on yet and must stay).
int OpenNote(const std::string &note)
{
    const int fd = ::open(note.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    const std::string room = RecordNote::IdleRoom();
    // Another program may have taken the empty note for one of no use before it was locked.
    if (::flock(fd, LOCK_EX) != 0 || !StillAtItsPath(fd, note)
        || ::pwrite(fd, room.data(), room.size(), 0) != static_cast<ssize_t>(room.size())
        || ::fsync(fd) != 0) {
        if (StillAtItsPath(fd, note))
            ::unlink(note.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

// Says in the note where the record is about to go, and syncs it, before the record is written.
// A note that cannot be written leaves the record to be written all the same, as without a note.
void WriteNote(int fd, off_t start, const std::string &bytes)
{
    const std::string text = RecordNote::Text(start, bytes);
    if (::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
        ::fdatasync(fd);
}

// The record is whole in its file: the note goes back to saying so. Nothing depends on this
// reaching the disk: a note of a record that is whole in its file is left alone all the same.
void SetNoteIdle(int fd)
{
    [[maybe_unused]] const ssize_t written
        = ::pwrite(fd, RecordNote::Idle, sizeof RecordNote::Idle - 1, 0);
}

void CloseNote(int fd, const std::string &note)
{
    if (fd < 0)
        return;
    ::unlink(note.c_str());
    ::close(fd);
}

// Takes back a record that was cut off while being written: when the note says a record was on
// its way and the file ends in a first part of it, the file is cut back to where it began.
void FinishInterruptedWrite(const std::string &path)
{
    const std::string note = NoteOf(path);
    const int noteFd = ::open(note.c_str(), O_RDONLY | O_CLOEXEC);
    if (noteFd < 0)
        return;
    // A note still locked belongs to a record that a running program is writing right now.
    if (::flock(noteFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(noteFd);
        return;
    }
    std::string text;
    const int readError = ReadDescriptor(noteFd, text);
    if (readError != 0) {
        ::close(noteFd);
        return;
    }
    const std::optional<RecordNote::OnItsWay> onItsWay = RecordNote::Read(text);
    const long long start = onItsWay ? onItsWay->start : -1;
    // A note of no use is done with; one whose file cannot be opened now waits for the next try.
    bool settled = true;
    const int fd = start >= 0 ? ::open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
    if (start >= 0 && fd < 0)
        settled = errno == ENOENT;
    if (fd >= 0) {
        struct stat info
        {
        };
        if (::fstat(fd, &info) == 0 && info.st_size > start) {
            const auto tailLength = static_cast<std::size_t>(std::min<long long>(
                info.st_size - start, static_cast<long long>(onItsWay->record.size())));
            std::string tail(tailLength, '\0');
            const ssize_t got = ::pread(fd, tail.data(), tailLength, static_cast<off_t>(start));
            if (got == static_cast<ssize_t>(tailLength)
                && RecordNote::EndsInAPartOf(*onItsWay, info.st_size, tail))
                settled = ::ftruncate(fd, static_cast<off_t>(start)) == 0 && ::fsync(fd) == 0;
        }
        ::close(fd);
    }
    // A note that could not be acted on yet stays for the next try.
    if (settled)
        ::unlink(note.c_str());
    ::close(noteFd);
}
} // namespace

int PosixFiles::ErrorNumber(int error)
{
    switch (error) {
    case 0:
        return FileError::None;
    case ENOENT:
        return FileError::FileNotFound;
    case EACCES:
    case EPERM:
    case ETXTBSY:
        return FileError::PermissionDenied;
    case ENOSPC:
    case EDQUOT:
    // A file at the size limit set for the program takes no more, as a full disk takes none.
    case EFBIG:
        return FileError::DiskFull;
    case ENOTDIR:
        return FileError::PathNotFound;
    case EISDIR:
    case EROFS:
    case ENAMETOOLONG:
        return FileError::PathFileAccess;
    default:
        return FileError::DeviceIO;
    }
}

PosixFiles::~PosixFiles()
{
    CloseAll();
}

namespace {
// The file's bytes as they stand, a record cut off by a kill included.
int ReadAsItStands(const std::string &path, std::string &contents)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return PosixFiles::ErrorNumber(errno);
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return FileError::PathFileAccess;
    }
    const int error = ReadDescriptor(fd, contents);
    ::close(fd);
    return PosixFiles::ErrorNumber(error);
}
} // namespace

int PosixFiles::ReadAll(const std::string &path, std::string &contents)
{
    FinishInterruptedWrite(path);
    return ReadAsItStands(path, contents);
}

int PosixFiles::Copy(const std::string &from, const std::string &to)
{
    // A copy is of the file as it stands: the backup made at start-up, before Results.txt is
    // opened, keeps a record cut off by a kill, which the opening then takes back.
    std::string contents;
    if (int error = ReadAsItStands(from, contents))
        return error;
    // The copy is made under a hidden name beside the target and takes the target's name only
    // once it is whole and synced: a copy cut short, by a full disk or a kill, never passes for a
    // whole one, and one that failed keeps no room.
    const auto slash = to.find_last_of('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    const std::string part = to.substr(0, name) + "." + to.substr(name) + ".copying";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return ErrorNumber(errno);
    int error = WriteWhole(fd, contents.data(), contents.size());
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(part.c_str(), to.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(part.c_str());
        return ErrorNumber(error);
    }
    return ErrorNumber(SyncFolderOf(to));
}

int PosixFiles::FreeFileNumber()
{
    int n = 1;
    while (descriptors.count(n))
        ++n;
    return n;
}

int PosixFiles::OpenForAppend(int fileNumber, const std::string &path, bool create)
{
    Close(fileNumber);
    FinishInterruptedWrite(path);
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | (create ? O_CREAT : 0);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return ErrorNumber(errno);
    if (create) {
        // The new file and its name in the folder reach the disk before any record is written.
        int error = ::fsync(fd) == 0 ? 0 : errno;
        if (error == 0)
            error = SyncFolderOf(path);
        if (error != 0) {
            ::close(fd);
            return ErrorNumber(error);
        }
    }
    descriptors[fileNumber] = {fd, path, OpenNote(NoteOf(path))};
    return FileError::None;
}

int PosixFiles::Write(int fileNumber, const std::string &bytes)
{
    const auto it = descriptors.find(fileNumber);
    if (it == descriptors.end())
        return FileError::PathFileAccess;
    const int fd = it->second.descriptor;
    // A file removed or replaced under the program would take the record where no one finds it.
    if (!StillAtItsPath(fd, it->second.path))
        return FileError::FileNotFound;
    const off_t before = ::lseek(fd, 0, SEEK_END);
    if (before < 0)
        return ErrorNumber(errno);
    // Without the note (a folder that takes no new file) the record is written all the same; only
    // a kill in the middle of it could then leave a part of it.
    const int note = it->second.note;
    if (note >= 0)
        WriteNote(note, before, bytes);
    int error = WriteWhole(fd, bytes.data(), bytes.size());
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error != 0) {
        // Take back whatever part of the record reached the file.
        if (::ftruncate(fd, before) == 0)
            ::fsync(fd);
    }
    if (note >= 0)
        SetNoteIdle(note);
    return ErrorNumber(error);
}

void PosixFiles::Close(int fileNumber)
{
    const auto it = descriptors.find(fileNumber);
    if (it == descriptors.end())
        return;
    ::close(it->second.descriptor);
    CloseNote(it->second.note, NoteOf(it->second.path));
    descriptors.erase(it);
}

void PosixFiles::CloseAll()
{
    for (const auto &[number, file] : descriptors) {
        ::close(file.descriptor);
        CloseNote(file.note, NoteOf(file.path));
    }
    descriptors.clear();
}
