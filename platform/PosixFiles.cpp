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
    struct stat info{};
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
    if (create && ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return ErrorNumber(error);
    }
    descriptors[fileNumber] = fd;
    return FileError::None;
}

int PosixFiles::write(int fileNumber, const std::string &bytes)
{
    const auto it = descriptors.find(fileNumber);
    if (it == descriptors.end())
        return FileError::PathFileAccess;
    const int fd = it->second;
    const off_t before = ::lseek(fd, 0, SEEK_END);
    int error = WriteWhole(fd, bytes.data(), bytes.size());
    if (error == 0 && ::fdatasync(fd) != 0)
        error = errno;
    if (error != 0 && before >= 0) {
        // Take back whatever part of the record reached the file.
        if (::ftruncate(fd, before) == 0)
            ::fdatasync(fd);
    }
    return ErrorNumber(error);
}

void PosixFiles::close(int fileNumber)
{
    const auto it = descriptors.find(fileNumber);
    if (it == descriptors.end())
        return;
    ::close(it->second);
    descriptors.erase(it);
}

void PosixFiles::closeAll()
{
    for (const auto &[number, fd] : descriptors)
        ::close(fd);
    descriptors.clear();
}
