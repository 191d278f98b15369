#pragma once

#include <chrono>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

// The HTTP library's server, its connections served here so that each address holds only so
// many open at once: without a proxy in front, a few hundred clients that open connections and
// send nothing would otherwise hold every thread. A connection beyond the limit is answered 429
// and closed before anything of it is read.
class LimitedHttpServer final : public httplib::Server
{
public:
    // perAddress: connections one address may hold open at once; 0: no limit.
    explicit LimitedHttpServer(int perAddress)
        : perAddress_(perAddress)
    {
    }

    // Called while a request is handled: its connection is closed once it is answered.
    static void CloseAfterAnswer();
    // While a request is handled or answered: when its first byte came.
    static std::chrono::steady_clock::time_point RequestBegan();
    // Told the address of every connection refused.
    void OnRefusal(std::function<void(const std::string &address)> told)
    {
        refused_ = std::move(told);
    }

private:
    bool process_and_close_socket(socket_t sock) override;
    bool Admit(const std::string &address);
    void Leave(const std::string &address);

    const int perAddress_;
    std::function<void(const std::string &)> refused_;
    std::mutex mutex_;
    std::unordered_map<std::string, int> open_;
};

} // namespace server
