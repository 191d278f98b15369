#include "platform/ProgramFileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

ProgramFileLock::ProgramFileLock(const std::string &path, Kind kind)
{
    // Close-on-exec: the player and every other program started are not to hold it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return;
    }
    const int operation = kind == Kind::Shared ? LOCK_SH : LOCK_EX | LOCK_NB;
    int locked = 0;
    while ((locked = ::flock(fd, operation)) != 0 && errno == EINTR) { }
    if (locked != 0) {
        error = errno;
        ::close(fd);
        return;
    }
    descriptor = fd;
}

ProgramFileLock::~ProgramFileLock()
{
    if (descriptor >= 0)
        ::close(descriptor);
}
