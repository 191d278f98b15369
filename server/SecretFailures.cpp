#include "SecretFailures.h"

#include <algorithm>

namespace server {

std::chrono::seconds SecretFailures::Wait(const std::string &address, Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    const auto found = counts_.find(address);
    if (found == counts_.end() || found->second.until <= now)
        return std::chrono::seconds(0);
    return std::chrono::ceil<std::chrono::seconds>(found->second.until - now);
}

void SecretFailures::Failed(const std::string &address, Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    // Addresses that failed nothing for as long as the longest pause are forgotten, so the
    // table stays small under a flood from many addresses.
    if (counts_.size() > 100000)
        std::erase_if(counts_, [&](const auto &entry) {
            return entry.second.last + LongestPause <= now && entry.second.until <= now;
        });
    Count &count = counts_[address];
    // Mistakes long past are not held against anyone.
    if (count.last + LongestPause <= now)
        count.failures = 0;
    count.last = now;
    ++count.failures;
    if (count.failures < FreeTries)
        return;
    const int doublings = std::min(count.failures - FreeTries, 10);
    const auto pause = std::min<std::chrono::seconds>(FirstPause * (1 << doublings), LongestPause);
    count.until = now + pause;
}

void SecretFailures::Succeeded(const std::string &address)
{
    std::lock_guard lock(mutex_);
    counts_.erase(address);
}

} // namespace server
