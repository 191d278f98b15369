#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace server {

// The wrong experimenter's secrets each address sent: after a few, the address must wait before
// its next try, twice as long after each further failure; a right secret clears its count.
class SecretFailures
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int FreeTries = 5;
    static constexpr std::chrono::seconds FirstPause {1};
    static constexpr std::chrono::seconds LongestPause {15 * 60};

    // Zero when the address may try now, else how long it must still wait.
    std::chrono::seconds Wait(const std::string &address, Clock::time_point now);
    void Failed(const std::string &address, Clock::time_point now);
    void Succeeded(const std::string &address);

private:
    struct Count
    {
        int failures = 0;
        Clock::time_point until {};
        Clock::time_point last {};
    };
    std::mutex mutex_;
    std::map<std::string, Count> counts_;
};

} // namespace server
