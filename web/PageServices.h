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
    double monotonicSeconds() override;
    std::string timeOfDayText() override { return wallClock.timeOfDayText(); }
    std::string dateText() override { return wallClock.dateText(); }
    // Yields to the page meanwhile, so what it shows goes on being drawn.
    void sleep(double seconds) override;

private:
    SystemClock wallClock;
};

// The study's files as the page fetched them before the run: the word lists and the sounds. The
// page writes no file: the records go to the server's journal.
class PageFiles : public Files
{
public:
    void put(const std::string &path, const std::string &contents) { files[path] = contents; }

    int readAll(const std::string &path, std::string &contents) override;
    int copy(const std::string &, const std::string &) override { return FileError::FileNotFound; }
    int freeFileNumber() override { return 1; }
    int openForAppend(int, const std::string &, bool) override
    {
        return FileError::PermissionDenied;
    }
    int write(int, const std::string &) override { return FileError::DeviceIO; }
    void close(int) override { }
    void closeAll() override { }

private:
    std::map<std::string, std::string> files;
};

// A page starts no program: its words sound through Web Audio.
class PageProcesses : public ProcessStarter
{
public:
    bool startDetached(const std::string &, const std::vector<std::string> &) override
    {
        return false;
    }
    bool startWatched(const std::string &, const std::vector<std::string> &, WhenEnded) override
    {
        return false;
    }
    std::optional<Ending> run(const std::string &, const std::vector<std::string> &) override
    {
        return std::nullopt;
    }
};
