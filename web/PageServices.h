#pragma once

#include "control/Clock.h"
#include "control/Files.h"
#include "control/ProcessStarter.h"
#include "platform/SystemClock.h"

#include <map>
#include <string>

// The page's clock: latencies and waits on the page's own clock (performance.now()), read as the
// moments the subject met (an input event's time stamp, the frame that showed a change); the
// time of day and the date in the subject's own time zone, as the desktop writes them.
class PageClock : public Clock
{
public:
    double MonotonicSeconds() override;
    std::string TimeOfDayText() override { return wallClock.TimeOfDayText(); }
    std::string DateText() override { return wallClock.DateText(); }
    // Yields to the page meanwhile, so what it shows goes on being drawn.
    void Sleep(double seconds) override;

private:
    SystemClock wallClock;
};

// The study's files as the page fetched them before the run: the word lists and the sounds. The
// page writes no file: the records go to the server's journal.
class PageFiles : public Files
{
public:
    void Put(const std::string &path, const std::string &contents) { files[path] = contents; }

    int ReadAll(const std::string &path, std::string &contents) override;
    int Copy(const std::string &, const std::string &) override { return FileError::FileNotFound; }
    int FreeFileNumber() override { return 1; }
    int OpenForAppend(int, const std::string &, bool) override
    {
        return FileError::PermissionDenied;
    }
    int Write(int, const std::string &) override { return FileError::DeviceIO; }
    void Close(int) override { }
    void CloseAll() override { }

private:
    std::map<std::string, std::string> files;
};

// A page starts no program: its words sound through Web Audio.
class PageProcesses : public ProcessStarter
{
public:
    bool StartDetached(const std::string &, const std::vector<std::string> &) override
    {
        return false;
    }
    bool StartWatched(const std::string &, const std::vector<std::string> &, WhenEnded) override
    {
        return false;
    }
    std::optional<Ending> Run(const std::string &, const std::vector<std::string> &) override
    {
        return std::nullopt;
    }
};
