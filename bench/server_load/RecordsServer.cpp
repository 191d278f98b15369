#include "RecordsServer.h"

#include <csignal>

namespace load {

RecordsServer::RecordsServer(std::string program, std::string studies, std::string database,
                             std::string logFile)
    : program(std::move(program))
    , studies(std::move(studies))
    , database(std::move(database))
    , log(std::move(logFile))
    , listening(FreePort())
{
}

std::vector<std::string> RecordsServer::storeArguments() const
{
    std::vector<std::string> arguments{"--studies", studies};
    if (!database.empty())
        arguments.insert(arguments.end(), {"--database", database});
    return arguments;
}

bool RecordsServer::start(std::string &why, double waitSeconds)
{
    std::vector<std::string> arguments{program};
    const auto store = storeArguments();
    arguments.insert(arguments.end(), store.begin(), store.end());
    // Every simulated subject comes from 127.0.0.1: the limit on sessions started per address
    // is lifted for the load.
    arguments.insert(arguments.end(),
                     {"--port", std::to_string(listening), "--sessions-per-minute", "0"});
    if (!process.start(arguments, log, why))
        return false;
    if (WaitForPort(listening, waitSeconds))
        return true;
    why = process.running() ? "the server did not listen within " + std::to_string(waitSeconds)
            + " s (see " + log + ")"
                            : "the server ended at its start (see " + log + ")";
    process.stop(SIGKILL);
    return false;
}

std::string RecordsServer::exportStudy(const std::string &study, std::string &why) const
{
    std::vector<std::string> arguments{program, "export", study};
    const auto store = storeArguments();
    arguments.insert(arguments.end(), store.begin(), store.end());
    int status = 0;
    std::string errors;
    std::string text = RunAndCapture(arguments, status, &errors);
    if (status != 0) {
        why = "veltran-server export " + study + " failed (" + std::to_string(status) + "): " + errors;
        return {};
    }
    return text;
}

} // namespace load
