#pragma once

#include "control/Files.h"

#include <map>
#include <string>

// The program folder's files on this system. Records are written with one append and synced
// before write() returns; a write that fails is cut back off the file, so no partial record stays.
// A record cut off by a kill or a crash in the middle of its write is taken back the next time the
// file is read or opened: a note beside the file (".Results.txt.writing"), synced before each
// record is written, tells where the record began. The note is there while the file is open.
class PosixFiles : public Files
{
public:
    ~PosixFiles() override;
    int ReadAll(const std::string &path, std::string &contents) override;
    int Copy(const std::string &from, const std::string &to) override;
    int FreeFileNumber() override;
    int OpenForAppend(int fileNumber, const std::string &path, bool create) override;
    int Write(int fileNumber, const std::string &bytes) override;
    void Close(int fileNumber) override;
    void CloseAll() override;

    // The error number of a failure reported by the system as errno.
    static int ErrorNumber(int error);

private:
    struct OpenFile
    {
        int descriptor;
        std::string path;
        // The note of the records on their way to the file, kept open and locked while it is.
        int note = -1;
    };
    std::map<int, OpenFile> descriptors;
};
