#pragma once

#include "control/Clock.h"
#include "control/Files.h"
#include "control/ProcessStarter.h"
#include "platform/SystemClock.h"

#include <map>
#include <string>

class Form1;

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

// The study's files as the page fetched them before the run, and Results.txt, which on this
// station is the study's results on the server: each record written is kept in the page's store
// and sent. The server numbers the subject; the file as this station sees it ends with the
// subject before, so the experiment numbers this subject as the server did.
class PageFiles : public Files
{
public:
    void put(const std::string &path, const std::string &contents) { files[path] = contents; }
    void setResults(const std::string &path, int subjectNumber);

    int readAll(const std::string &path, std::string &contents) override;
    // Nothing to back up: the server keeps every record.
    int copy(const std::string &from, const std::string &to) override;
    int freeFileNumber() override { return next++; }
    int openForAppend(int fileNumber, const std::string &path, bool create) override;
    int write(int fileNumber, const std::string &bytes) override;
    void close(int fileNumber) override;
    void closeAll() override { resultsNumber = 0; }

private:
    std::map<std::string, std::string> files;
    std::string resultsPath;
    int subject = 1;
    int resultsNumber = 0;
    int next = 1;
};

// The sound player: a word's sound, fetched and decoded before the run, starts at once. The onset
// of the word becomes the moment its first sample leaves the output, on the page's clock.
class PagePlayer : public ProcessStarter
{
public:
    void attach(Form1 &f) { form = &f; }
    bool startDetached(const std::string &program,
                       const std::vector<std::string> &arguments) override;

private:
    Form1 *form = nullptr;
};
