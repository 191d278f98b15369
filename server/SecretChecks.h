#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace server {

// Checks the experimenter's secret against its hash in processes of their own, at the lowest
// priority. Each check takes a deliberate while and 64 MiB, mapped and unmapped again: in the
// server's own process that would stall the subjects' requests, whose threads share its memory
// map. Only as many checks as there are checking processes run at once.
class SecretChecks
{
public:
    explicit SecretChecks(int processes);
    ~SecretChecks();
    SecretChecks(const SecretChecks &) = delete;
    SecretChecks &operator=(const SecretChecks &) = delete;

    // Whether the secret matches the hash; empty when every checking process is busy already
    // (the caller turns the request away).
    std::optional<bool> Check(const std::string &secret, const std::string &hash);

private:
    struct Checker
    {
        pid_t pid = -1;
        int socket = -1;
        bool busy = false;
    };
    static Checker Start();
    static void Stop(Checker &checker);
    static bool Ask(const Checker &checker, const std::string &secret, const std::string &hash,
                    bool &matched);

    std::mutex mutex_;
    std::vector<Checker> checkers_;
};

} // namespace server
