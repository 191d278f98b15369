#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace load {

// A program started in the background with its standard output and error going to a log file;
// killed with SIGKILL when it is dropped while still running.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts the program; false (and why) when it cannot be started.
    bool start(const std::vector<std::string> &arguments, const std::string &logFile,
               std::string &why);
    // Sends the signal and, for SIGKILL and SIGTERM, waits for the end.
    void stop(int signal);
    bool running();
    pid_t id() const { return pid; }
    // The most resident memory the process has had, in KiB (VmHWM); 0 when unknown.
    long peakMemoryKiB() const { return memoryKiB("VmHWM:"); }

private:
    // A "VmSOMETHING:" line of /proc/PID/status, in KiB.
    long memoryKiB(const std::string &field) const;
    pid_t pid = -1;
};

// Runs a program to its end; its standard output is returned, its exit status set (-1 when it
// did not end normally).
std::string RunAndCapture(const std::vector<std::string> &arguments, int &status,
                          std::string *standardError = nullptr);

// A TCP port on 127.0.0.1 that nothing listens on at the moment.
int FreePort();
// Waits until something accepts connections on 127.0.0.1:port.
bool WaitForPort(int port, double seconds);

// A fresh folder, removed with what it holds when dropped.
class ScratchFolder
{
public:
    explicit ScratchFolder(const std::string &prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    std::string path(const std::string &name) const { return folder + "/" + name; }
    const std::string folder;
};

// A throwaway PostgreSQL cluster of its own in a scratch folder, reached through a Unix socket
// there and on no TCP port. PostgreSQL refuses to run as root: as root the cluster is made and run
// as the postgres user, which then owns the folder.
class PostgresCluster
{
public:
    explicit PostgresCluster(const std::string &folder);
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster &) = delete;
    PostgresCluster &operator=(const PostgresCluster &) = delete;

    // Makes and starts the cluster; false and why when PostgreSQL cannot run here.
    bool create(std::string &why);
    bool start(std::string &why);
    // Stops the server: "fast" ends the sessions and shuts down, "immediate" is a crash.
    bool stop(const std::string &mode = "fast");
    // The connection address of the cluster's database for the records.
    std::string url() const;

    // The folder of PostgreSQL's programs (initdb, pg_ctl); empty when none is installed.
    static std::string programs();
    // Why PostgreSQL cannot run on this machine at all (not installed, or root without a
    // postgres user to run it as); empty when it can.
    static std::string whyItCannotRun();

private:
    std::vector<std::string> asOwner(std::vector<std::string> command) const;

    std::string folder;
    std::string bin;
    int port = 0;
    bool running = false;
};

} // namespace load
