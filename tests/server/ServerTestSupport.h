#pragma once

// What the server's tests share: a fresh PostgreSQL database of the tests' own cluster, the
// real server started as a process, and commands run to their end.

#include <string>
#include <sys/types.h>
#include <vector>

namespace servertest {

// A new, empty database in the cluster that postgres-cluster.sh started for this test run, as a
// postgresql:// address; empty, with why in reason, when there is none.
std::string FreshPostgresDatabase(std::string &reason);

// The body of a record: the line as the program writes it, without its CR LF.
std::string Body(const std::string &line);

// The smallest sound the program plays: a PCM .wav file of one sample frame.
std::string PlayableWave();

// Writes a playable sound into folder for each of the scripts' own words (the words of the small
// lists the tests use are among them).
void WriteScriptSounds(const std::string &folder);

// The words every run plays, whatever the lists: the reference, the anchors and the practice words.
extern const std::vector<std::string> ScriptWords;

struct CommandResult
{
    int status = -1;
    std::string out;
};
// Runs a program to its end, its standard output caught, its standard error passed on.
CommandResult RunCommand(const std::vector<std::string> &arguments);

// veltran-server serving on a port of its own choosing; stopped with SIGTERM when it goes.
class ServerProcess
{
public:
    // program: another copy of veltran-server than this build's.
    explicit ServerProcess(std::vector<std::string> arguments,
                           const std::string &program = VELTRAN_SERVER);
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    int port = 0;
    // The experimenter's secret when this start printed one.
    std::string secret;
    std::string output;

private:
    pid_t pid_ = -1;
};

} // namespace servertest
