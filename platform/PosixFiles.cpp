#include "platform/PosixFiles.h"

#include <cerrno>
#include <fcntl.h>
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
    closeAll();
}

int PosixFiles::readAll(const std::string &path, std::string &contents)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ErrorNumber(errno);
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return FileError::PathFileAccess;
    }
    const int error = ReadDescriptor(fd, contents);
    ::close(fd);
    return ErrorNumber(error);
}

int PosixFiles::copy(const std::string &from, const std::string &to)
{
    std::string contents;
    if (int error = readAll(from, contents))
        return error;
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return ErrorNumber(errno);
    int error = WriteWhole(fd, contents.data(), contents.size());
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return ErrorNumber(error);
}

int PosixFiles::freeFileNumber()
{
    int n = 1;
    while (descriptors.count(n))
        ++n;
    return n;
}

int PosixFiles::openForAppend(int fileNumber, const std::string &path, bool create)
{
    close(fileNumber);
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
    descriptors[fileNumber] = {fd, path};
    return FileError::None;
}

int PosixFiles::write(int fileNumber, const std::string &bytes)
{
    const auto it = descriptors.find(fileNumber);
    if (it == descriptors.end())
        return FileError::PathFileAccess;
    const int fd = it->second.descriptor;
    // A file removed or replaced under the program would take the record where no one finds it.
    if (!StillAtItsPath(fd, it->second.path))
        return FileError::FileNotFound;
    const off_t before = ::lseek(fd, 0, SEEK_END);
    int error = WriteWhole(fd, bytes.data(), bytes.size());
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error != 0 && before >= 0) {
        // Take back whatever part of the record reached the file.
        if (::ftruncate(fd, before) == 0)
            ::fsync(fd);
    }
    return ErrorNumber(error);
}

void PosixFiles::close(int fileNumber)
{
    const auto it = descriptors.find(fileNumber);
    if (it == descriptors.end())
        return;
    ::close(it->second.descriptor);
    descriptors.erase(it);
}

void PosixFiles::closeAll()
{
    for (const auto &[number, file] : descriptors)
        ::close(file.descriptor);
    descriptors.clear();
}
