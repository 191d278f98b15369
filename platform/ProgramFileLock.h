#pragma once

#include <string>

// A lock on a program folder's program file, held by every running program on its own file for
// as long as it runs. veltran-companion upgrade takes it exclusively before it replaces the
// program and the player, so it sees a run of any user that can read the folder, and a program
// started meanwhile waits until the upgrade is done. The lock is advisory (flock): it keeps no one
// from reading or running the file, and goes with the process however it ends.
class ProgramFileLock
{
public:
    enum class Kind { Shared, Exclusive };

    // Opens the file at path and locks it: shared waits for an exclusive holder, exclusive does
    // not wait at all. /proc/self/exe names the running program's own file.
    ProgramFileLock(const std::string &path, Kind kind);
    ~ProgramFileLock();
    ProgramFileLock(const ProgramFileLock &) = delete;
    ProgramFileLock &operator=(const ProgramFileLock &) = delete;

    bool Held() const { return descriptor >= 0; }
    // Why it is not held: EWOULDBLOCK when another process holds the lock, else the error number
    // of the open or the lock.
    int Failure() const { return error; }

private:
    int descriptor = -1;
    int error = 0;
};
