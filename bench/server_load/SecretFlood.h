#pragma once

#include "SubjectLoad.h"

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace load {

// Clients that ask for a study's results with a wrong experimenter's secret, each as fast as the
// server answers, each over a new connection as a proxy makes them, each from an address of its
// own (told in X-Forwarded-For, for a server behind a proxy), until stopped; or each over one
// connection it keeps open, when keepAlive. Its threads run at the lowest priority.
class SecretFlood
{
public:
    SecretFlood(std::vector<Endpoint> servers, std::string study, int clients, bool keepAlive);
    ~SecretFlood();
    SecretFlood(const SecretFlood &) = delete;
    SecretFlood &operator=(const SecretFlood &) = delete;

    void stop();
    // How many answers of each status came (0: no answer).
    std::map<int, std::size_t> statuses() const;

private:
    void Run(int client);

    std::vector<Endpoint> servers_;
    std::string study_;
    bool keepAlive_;
    std::atomic<bool> stopping_ {false};
    mutable std::mutex mutex_;
    std::map<int, std::size_t> statuses_;
    std::vector<std::thread> threads_;
};

} // namespace load
