#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace server {

// Checks the experimenter's secret against its hash on threads of their own, at the lowest
// priority: each check takes a deliberate while and 64 MiB, and the subjects' requests get the
// processors first. Only as many checks as there are threads run or wait at once.
class SecretChecks
{
public:
    explicit SecretChecks(int threads);
    ~SecretChecks();
    SecretChecks(const SecretChecks &) = delete;
    SecretChecks &operator=(const SecretChecks &) = delete;

    // Whether the secret matches the hash, once a thread has checked it; empty when every thread
    // is taken already (the caller turns the request away).
    std::optional<bool> Check(const std::string &secret, const std::string &hash);

private:
    void Run();

    const int most_;
    std::atomic<int> taken_ {0};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace server
