#pragma once

#include <httplib.h>
#include <string>
#include <vector>

namespace server {

// One accepted connection as the HTTP library reads and writes it: reads come from a buffer
// filled a socket read at a time; a read or write waits at most its timeout.
class ConnectionStream final : public httplib::Stream
{
public:
    ConnectionStream(int socket, int readTimeoutMs, int writeTimeoutMs);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char *ptr, size_t size) override;
    ssize_t write(const char *ptr, size_t size) override;
    void get_remote_ip_and_port(std::string &ip, int &port) const override;
    void get_local_ip_and_port(std::string &ip, int &port) const override;
    socket_t socket() const override { return socket_; }

private:
    int socket_;
    int readTimeoutMs_;
    int writeTimeoutMs_;
    std::vector<char> buffer_;
    std::size_t start_ = 0, end_ = 0;
};

// The address of a socket's peer, or of its own end, as text with its port.
bool SocketAddress(int socket, bool peer, std::string &ip, int &port);

} // namespace server
