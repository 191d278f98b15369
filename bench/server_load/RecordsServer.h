#pragma once

#include "Processes.h"

#include <csignal>
#include <string>
#include <vector>

namespace load {

// One veltran-server process on 127.0.0.1 serving a studies folder, on SQLite (the database file
// beside the studies) or on the PostgreSQL database given; started, killed and started again on
// the same port, as a test or a benchmark needs.
class RecordsServer
{
public:
    // More options for serving (say "--threads", "1200") come after the others.
    RecordsServer(std::string program, std::string studies, std::string database,
                  std::string logFile, std::vector<std::string> serving = {});

    // Starts the server and waits until it accepts connections; false and why when it did not.
    bool start(std::string &why, double waitSeconds = 30);
    void kill() { process.stop(SIGKILL); }
    void stop() { process.stop(SIGTERM); }
    bool running() { return process.running(); }
    long peakMemoryKiB() const { return process.peakMemoryKiB(); }
    int port() const { return listening; }

    // The study's Results.txt as `veltran-server export` gives it; empty and why on a failure.
    std::string exportStudy(const std::string &study, std::string &why) const;

private:
    std::vector<std::string> storeArguments() const;

    std::string program, studies, database, log;
    std::vector<std::string> serving;
    int listening = 0;
    ChildProcess process;
};

} // namespace load
