#pragma once

#include "FakeSound.h"

#include "control/Files.h"

#include <deque>
#include <map>
#include <string>

// The program folder's files in memory. A test can queue error numbers for the next calls on a
// path, to play a file held open by another program or a full disk. Every word's sound is there
// (a short sound) unless the test put another file under its name or took the sounds away.
class FakeFiles : public Files
{
public:
    int ReadAll(const std::string &path, std::string &contents) override
    {
        if (int e = injected(path))
            return e;
        auto it = disk.find(path);
        if (it == disk.end()) {
            if (!soundsPresent || !IsSoundPath(path))
                return FileError::FileNotFound;
            contents = ShortSound();
            return 0;
        }
        contents = it->second;
        return 0;
    }
    int Copy(const std::string &from, const std::string &to) override
    {
        if (int e = injected(from))
            return e;
        auto it = disk.find(from);
        if (it == disk.end())
            return FileError::FileNotFound;
        disk[to] = it->second;
        return 0;
    }
    int FreeFileNumber() override
    {
        int n = 1;
        while (open.count(n))
            ++n;
        return n;
    }
    int OpenForAppend(int fileNumber, const std::string &path, bool create) override
    {
        if (int e = injected(path))
            return e;
        if (!disk.count(path)) {
            if (!create)
                return FileError::FileNotFound;
            disk[path];
        }
        open[fileNumber] = path;
        return 0;
    }
    int Write(int fileNumber, const std::string &bytes) override
    {
        auto it = open.find(fileNumber);
        if (it == open.end())
            return FileError::PathFileAccess;
        if (int e = injected(it->second))
            return e;
        disk[it->second] += bytes;
        ++writes;
        return 0;
    }
    void Close(int fileNumber) override { open.erase(fileNumber); }
    void CloseAll() override
    {
        open.clear();
        ++closeAllCount;
    }

    int injected(const std::string &path)
    {
        auto it = errors.find(path);
        if (it == errors.end() || it->second.empty())
            return 0;
        int e = it->second.front();
        it->second.pop_front();
        return e;
    }

    std::map<std::string, std::string> disk;
    // When false, a sound is there only when put on the disk.
    bool soundsPresent = true;
    std::map<int, std::string> open;
    std::map<std::string, std::deque<int>> errors;
    int writes = 0;
    int closeAllCount = 0;
};
