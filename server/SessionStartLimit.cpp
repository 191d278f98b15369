#include "SessionStartLimit.h"

namespace server {

bool SessionStartLimit::Allow(const std::string &address, std::chrono::steady_clock::time_point now)
{
    if (perMinute_ <= 0)
        return true;
    const auto minuteAgo = now - std::chrono::minutes(1);
    std::lock_guard lock(mutex_);
    // Addresses that started nothing for a minute are forgotten, so the table stays small.
    if (starts_.size() > 10000)
        std::erase_if(starts_, [&](const auto &entry) { return entry.second.back() <= minuteAgo; });
    auto &starts = starts_[address];
    while (!starts.empty() && starts.front() <= minuteAgo)
        starts.pop_front();
    if (starts.size() >= static_cast<std::size_t>(perMinute_))
        return false;
    starts.push_back(now);
    return true;
}

} // namespace server
