/*
 * Carries the HTTP library's reads and writes over a plain socket, with poll in front of each
 * socket call to bound the wait. A read is served from the buffer while it holds bytes, and the
 * socket is asked again once start_ has caught up with end_. The stream does not close the socket:
 * that stays with whoever made it.
 */
#include "ConnectionStream.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace server {
namespace {

constexpr std::size_t BufferBytes = 4096;

bool Ready(int socket, short events, int timeoutMs)
{
    pollfd p {socket, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, timeoutMs);
        // A signal cut the wait short; it starts again with the full timeout.
        if (n < 0 && errno == EINTR)
            continue;
        // A hang-up or an error counts as ready, so that the recv or send that follows reports it
        // at once.
        return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

} // namespace

bool SocketAddress(int socket, bool peer, std::string &ip, int &port)
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    auto *any = reinterpret_cast<sockaddr *>(&address);
    if ((peer ? ::getpeername(socket, any, &length) : ::getsockname(socket, any, &length)) != 0)
        return false;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    } else {
        return false;
    }
    ip = text;
    return true;
}

ConnectionStream::ConnectionStream(int socket, int readTimeoutMs, int writeTimeoutMs)
    : socket_(socket)
    , readTimeoutMs_(readTimeoutMs)
    , writeTimeoutMs_(writeTimeoutMs)
    , buffer_(BufferBytes)
{
}

bool ConnectionStream::is_readable() const
{
    return start_ < end_ || Ready(socket_, POLLIN, readTimeoutMs_);
}

bool ConnectionStream::is_writable() const
{
    return Ready(socket_, POLLOUT, writeTimeoutMs_);
}

ssize_t ConnectionStream::read(char *ptr, size_t size)
{
    if (start_ == end_) {
        if (!Ready(socket_, POLLIN, readTimeoutMs_))
            return -1;
        ssize_t got;
        do
            got = ::recv(socket_, buffer_.data(), buffer_.size(), 0);
        while (got < 0 && errno == EINTR);
        // 0 means the peer has closed, below 0 an error. Both are passed on with the buffer still
        // empty.
        if (got <= 0)
            return got;
        start_ = 0;
        end_ = static_cast<std::size_t>(got);
    }
    // With 100 bytes held and a size of 30, start_ moves from 0 to 30 and the next call goes on
    // from there without touching the socket.
    const std::size_t taken = std::min(size, end_ - start_);
    std::memcpy(ptr, buffer_.data() + start_, taken);
    start_ += taken;
    return static_cast<ssize_t>(taken);
}

ssize_t ConnectionStream::write(const char *ptr, size_t size)
{
    if (!is_writable())
        return -1;
    ssize_t sent;
    // MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE instead of raising
    // SIGPIPE, which would end the process. send may take fewer bytes than asked; the caller gets
    // the count and sends the rest.
    do
        sent = ::send(socket_, ptr, size, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent;
}

void ConnectionStream::get_remote_ip_and_port(std::string &ip, int &port) const
{
    SocketAddress(socket_, true, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string &ip, int &port) const
{
    SocketAddress(socket_, false, ip, port);
}

} // namespace server
