/*
 * Starts one thread per client at construction; each loops on GET requests for a study's results
 * until a shared flag ends it. Threads count answers privately and merge them under the mutex as
 * they finish, so the statuses are complete only after stop().
 */
#include "SecretFlood.h"

#include <httplib.h>
#include <sys/resource.h>
#include <unistd.h>

namespace load {

SecretFlood::SecretFlood(std::vector<Endpoint> servers, std::string study, int clients,
                         bool keepAlive)
    : servers_(std::move(servers))
    , study_(std::move(study))
    , keepAlive_(keepAlive)
{
    for (int i = 0; i < clients; ++i)
        threads_.emplace_back([this, i] { Run(i); });
}

SecretFlood::~SecretFlood()
{
    // Joins the threads before the members they use are destroyed; after an earlier stop() none is
    // joinable.
    stop();
}

void SecretFlood::stop()
{
    // Seen only between requests, so the joins wait for requests under way.
    stopping_ = true;
    for (std::thread &t : threads_)
        if (t.joinable())
            t.join();
}

std::map<int, std::size_t> SecretFlood::statuses() const
{
    std::lock_guard lock(mutex_);
    return statuses_;
}

void SecretFlood::Run(int client)
{
    // The flood's clients would run on other machines: here they take the processors only when
    // the subjects' clients leave them, so that what slows the subjects is the server's work.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
    // Clients take the servers in turn; an empty list would divide by zero.
    const Endpoint &server = servers_[static_cast<std::size_t>(client) % servers_.size()];
    const std::string address
        = "10.200." + std::to_string(client / 250) + "." + std::to_string(client % 250 + 1);
    const httplib::Headers headers {
        {"Authorization", "Bearer " + std::string(64, "0123456789abcdef"[client % 16])},
        {"X-Forwarded-For", address}};
    std::map<int, std::size_t> counted;
    httplib::Client kept(server.host, server.port);
    kept.set_keep_alive(true);
    kept.set_read_timeout(30, 0);
    while (!stopping_) {
        if (keepAlive_) {
            const httplib::Result answer
                = kept.Get("/api/studies/" + study_ + "/results.txt", headers);
            // A failed request has no response to read and counts as 0.
            ++counted[answer ? answer->status : 0];
            continue;
        }
        httplib::Client c(server.host, server.port);
        c.set_connection_timeout(10, 0);
        c.set_read_timeout(30, 0);
        const httplib::Result answer = c.Get("/api/studies/" + study_ + "/results.txt", headers);
        ++counted[answer ? answer->status : 0];
    }
    std::lock_guard lock(mutex_);
    for (const auto &[status, count] : counted)
        statuses_[status] += count;
}

} // namespace load
