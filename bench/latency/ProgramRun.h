#pragma once

// One run of the real program: a fresh program folder copied from the demo folder, the program
// started on the benchmark's display with sound routed to ALSA's null device, its records as
// they arrive in Results.txt, and its peak memory.

#include <string>
#include <sys/types.h>
#include <vector>

class ProgramRun
{
public:
    ProgramRun(const std::string &demoFolder, const std::string &display);
    ~ProgramRun();
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    // Starts the program; returns the moment just before it was started.
    double start();
    pid_t pid() const { return child; }
    bool running();
    // Waits for the program to end; returns its exit status, or -1 when it did not end in time
    // or did not end normally.
    int waitForEnd(double timeoutSeconds);

    // The records written so far, each split into its TAB-separated fields.
    std::vector<std::vector<std::string>> records() const;
    // The peak resident memory so far, in kilobytes (VmHWM), or -1.
    long peakKilobytes() const;
    // The number of trials of the demo word lists.
    int trialCount() const { return trials; }

private:
    std::string folder;
    std::string display;
    pid_t child = -1;
    int trials = 0;
};
