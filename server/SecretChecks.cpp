#include "SecretChecks.h"

#include "Secrets.h"

#include <sys/resource.h>
#include <unistd.h>

namespace server {

SecretChecks::SecretChecks(int threads)
    : most_(threads)
{
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] { Run(); });
}

SecretChecks::~SecretChecks()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

std::optional<bool> SecretChecks::Check(const std::string &secret, const std::string &hash)
{
    if (taken_.fetch_add(1) >= most_) {
        --taken_;
        return std::nullopt;
    }
    std::packaged_task<bool()> check([&] { return SecretMatches(secret, hash); });
    std::future<bool> matched = check.get_future();
    {
        std::lock_guard lock(mutex_);
        queue_.emplace_back([&check] { check(); });
    }
    wake_.notify_one();
    const bool result = matched.get();
    --taken_;
    return result;
}

void SecretChecks::Run()
{
    // This thread alone: the lowest priority a process may give itself.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }
}

} // namespace server
