#pragma once

#include "control/Files.h"

#include <map>
#include <string>

// The program folder's files on a Windows PC, through the wide API (paths as WidePath reads
// them). Results.txt is opened sharing reading only: no other program can write, move or delete
// it while a run records to it, and one that holds it without sharing writing (a spreadsheet that
// keeps it open) makes the opening fail with error 70, which the experiment answers with its
// message and a retry. Records are written with one append and FlushFileBuffers before write()
// returns; a write that fails is cut back off the file. A record cut off by a kill is taken back
// the next time the file is read or opened, from the note beside the file (as on Linux), which is
// held open without sharing while the file is open, so that another program leaves it alone.
class WindowsFiles : public Files
{
public:
    ~WindowsFiles() override;
    int ReadAll(const std::string &path, std::string &contents) override;
    int Copy(const std::string &from, const std::string &to) override;
    int FreeFileNumber() override;
    int OpenForAppend(int fileNumber, const std::string &path, bool create) override;
    int Write(int fileNumber, const std::string &bytes) override;
    void Close(int fileNumber) override;
    void CloseAll() override;

    // The error number of a failure reported by the system's GetLastError.
    static int ErrorNumber(unsigned long error);

private:
    struct OpenFile
    {
        void *handle;
        std::string path;
        // The note of the records on their way to the file, or null.
        void *note;
    };
    std::map<int, OpenFile> handles;
};
