/*
 * Serves each accepted connection from its first request to its close, on the thread that the HTTP
 * library calls process_and_close_socket on. Admit counts the connection under its address, the
 * loop waits for and handles one request after another, and Leave takes the count back after the
 * socket is closed. The per-thread variables pass the start time and the wish to close between the
 * loop and the handlers it runs.
 */
#include "LimitedHttpServer.h"

#include "ConnectionStream.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace server {
namespace {

// One for each thread, so a handler that asks for the close affects just the connection its own
// thread serves.
thread_local bool closeAfterAnswer = false;
thread_local std::chrono::steady_clock::time_point requestBegan;

const std::string TooManyBody = R"({"error":"too many connections from this address"})";
const std::string TooMany
    = "HTTP/1.1 429 Too Many Requests\r\nContent-Type: application/json\r\nConnection: close\r\n"
      "Content-Length: "
    + std::to_string(TooManyBody.size()) + "\r\n\r\n" + TooManyBody;

// Waits until the next request's first bytes come, the connection closes, the wait is over or the
// server stops; true when there is something to read.
bool NextRequestComes(int sock, std::chrono::seconds wait, const std::atomic<socket_t> &listening)
{
    const auto until = std::chrono::steady_clock::now() + wait;
    // The wait goes in steps of 100 ms, so that a stopped server is noticed within about a tenth
    // of a second, however long the keep-alive wait is.
    while (listening != INVALID_SOCKET) {
        pollfd p {sock, POLLIN, 0};
        const int n = ::poll(&p, 1, 100);
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= until)
            return false;
    }
    return false;
}

void Close(int sock)
{
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

} // namespace

void LimitedHttpServer::CloseAfterAnswer()
{
    closeAfterAnswer = true;
}

std::chrono::steady_clock::time_point LimitedHttpServer::RequestBegan()
{
    return requestBegan;
}

bool LimitedHttpServer::Admit(const std::string &address)
{
    std::lock_guard lock(mutex_);
    int &open = open_[address];
    // A new address starts at 0 and the limit checked is at least 1, so a refusal leaves no empty
    // entry in the map.
    if (perAddress_ > 0 && open >= perAddress_)
        return false;
    ++open;
    return true;
}

void LimitedHttpServer::Leave(const std::string &address)
{
    std::lock_guard lock(mutex_);
    const auto found = open_.find(address);
    // The entry goes with the last connection, or the map would grow with each address ever seen.
    if (found != open_.end() && --found->second <= 0)
        open_.erase(found);
}

bool LimitedHttpServer::process_and_close_socket(socket_t sock)
{
    std::string address;
    int port = 0;
    SocketAddress(sock, true, address, port);
    // A refused connection was not counted, so it returns without Leave. Its answer is sent
    // without waiting, as a slow client must not hold the thread.
    if (!Admit(address)) {
        ::send(sock, TooMany.data(), TooMany.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        Close(sock);
        if (refused_)
            refused_(address);
        return false;
    }
    const auto milliseconds = [](time_t seconds, time_t microseconds) {
        // 1 second and 500000 microseconds give 1500.
        return static_cast<int>(seconds * 1000 + microseconds / 1000);
    };
    ConnectionStream stream(sock, milliseconds(read_timeout_sec_, read_timeout_usec_),
                            milliseconds(write_timeout_sec_, write_timeout_usec_));
    bool served = false;
    for (std::size_t left = keep_alive_max_count_; left > 0
         && NextRequestComes(sock, std::chrono::seconds(keep_alive_timeout_sec_), svr_sock_);
         --left) {
        closeAfterAnswer = false;
        requestBegan = std::chrono::steady_clock::now();
        bool closed = false;
        // On the last request allowed, left is 1 and the library is told to close the connection
        // after the answer.
        served = process_request(stream, left == 1, closed, nullptr);
        if (!served || closed || closeAfterAnswer)
            break;
    }
    closeAfterAnswer = false;
    Close(sock);
    Leave(address);
    return served;
}

} // namespace server
