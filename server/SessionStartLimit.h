#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace server {

// Counts the sessions each address started in the last minute.
class SessionStartLimit
{
public:
    explicit SessionStartLimit(int perMinute)
        : perMinute_(perMinute)
    {
    }
    // True when the address may start one more session now; counts it.
    bool Allow(const std::string &address, std::chrono::steady_clock::time_point now);

private:
    int perMinute_;
    std::mutex mutex_;
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> starts_;
};

} // namespace server
