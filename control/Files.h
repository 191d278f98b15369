#pragma once

#include <string>

// Error numbers of file failures.
namespace FileError {
constexpr int None = 0;
constexpr int Overflow = 6;
constexpr int DiskFull = 61;
constexpr int FileNotFound = 53;
constexpr int DeviceIO = 57;
constexpr int PermissionDenied = 70;
constexpr int PathFileAccess = 75;
constexpr int PathNotFound = 76;
} // namespace FileError

// Files by number, as the experiment uses them. Every call returns 0 or an error number of
// FileError. Paths are full paths.
class Files
{
public:
    virtual ~Files() = default;
    virtual int ReadAll(const std::string &path, std::string &contents) = 0;
    // Overwrites the target when it exists.
    virtual int Copy(const std::string &from, const std::string &to) = 0;
    virtual int FreeFileNumber() = 0;
    // Opens for appending; with create, a missing file is created empty.
    virtual int OpenForAppend(int fileNumber, const std::string &path, bool create) = 0;
    // Writes the bytes as one whole: when it returns 0 they are on the disk (flushed and synced);
    // when it fails nothing of them is left in the file.
    virtual int Write(int fileNumber, const std::string &bytes) = 0;
    virtual void Close(int fileNumber) = 0;
    virtual void CloseAll() = 0;
};
