#include "RecordsServer.h"

#include "SystemTestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace load {

RecordsServer::RecordsServer(std::string program, std::string studies, std::string database,
                             std::string logFile, std::vector<std::string> serving)
    : program(std::move(program))
    , studies(std::move(studies))
    , database(std::move(database))
    , log(std::move(logFile))
    , serving(std::move(serving))
{
}

namespace {
// The port the server said it listens on ("listening on http://127.0.0.1:PORT/") in the first
// lines of its log from this offset on; 0 while it has said nothing of the kind.
int AnnouncedPort(const std::string &log, std::size_t from)
{
    const std::string said = "listening on http://";
    const std::size_t at = log.find(said, from);
    if (at == std::string::npos)
        return 0;
    const std::size_t slash = log.find('/', at + said.size());
    const std::size_t colon = log.rfind(':', slash);
    if (slash == std::string::npos || colon == std::string::npos || colon < at)
        return 0;
    return std::atoi(log.c_str() + colon + 1);
}
} // namespace

std::vector<std::string> RecordsServer::storeArguments() const
{
    std::vector<std::string> arguments {"--studies", studies};
    if (!database.empty())
        arguments.insert(arguments.end(), {"--database", database});
    return arguments;
}

bool RecordsServer::start(std::string &why, double waitSeconds)
{
    std::vector<std::string> arguments {program};
    const auto store = storeArguments();
    arguments.insert(arguments.end(), store.begin(), store.end());
    // Every simulated subject comes from 127.0.0.1: the limits on sessions started and
    // connections held per address are lifted for the load.
    // The first start takes any free port and says which; a restart takes the same one again, as
    // the subjects' stations still send there.
    arguments.insert(arguments.end(),
                     {"--port", std::to_string(listening), "--sessions-per-minute", "0",
                      "--connections-per-address", "0"});
    arguments.insert(arguments.end(), serving.begin(), serving.end());
    const std::size_t logged = ReadWholeFile(log).size();
    if (!process.start(arguments, log, why))
        return false;
    const auto until
        = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    while (listening == 0 && process.running() && std::chrono::steady_clock::now() < until) {
        listening = AnnouncedPort(ReadWholeFile(log), logged);
        if (listening == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (listening > 0 && WaitForPort(listening, waitSeconds))
        return true;
    why = process.running()
        ? "the server did not listen within " + std::to_string(waitSeconds) + " s (see " + log + ")"
        : "the server ended at its start (see " + log + ")";
    process.stop(SIGKILL);
    return false;
}

std::string RecordsServer::exportStudy(const std::string &study, std::string &why) const
{
    std::vector<std::string> arguments {program, "export", study};
    const auto store = storeArguments();
    arguments.insert(arguments.end(), store.begin(), store.end());
    int status = 0;
    std::string errors;
    std::string text = RunAndCapture(arguments, status, &errors);
    if (status != 0) {
        why = "veltran-server export " + study + " failed (" + std::to_string(status)
            + "): " + errors;
        return {};
    }
    return text;
}

} // namespace load
