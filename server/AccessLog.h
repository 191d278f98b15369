#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace server {

// One line a request: when it was answered (UTC, to the millisecond), the subject's address, the
// method, the path without its query, the status and how long the answer took, from the
// request's first byte to the answer's last.
class AccessLog
{
public:
    // where: "-" for the standard error, else a file appended to; empty: no log.
    explicit AccessLog(const std::string &where);
    ~AccessLog();
    AccessLog(const AccessLog &) = delete;
    AccessLog &operator=(const AccessLog &) = delete;

    // False when the file cannot be opened.
    bool Open() const { return file_ != nullptr || off_; }
    bool Off() const { return off_; }

    void Write(const std::string &address, const std::string &method, const std::string &target,
               int status, std::chrono::steady_clock::duration took);

    // The line, without its line end. Every byte of the path that is not printable ASCII, or is a
    // blank or %, is written %XX, so that one request is always one line.
    static std::string Line(std::chrono::system_clock::time_point when, const std::string &address,
                            const std::string &method, const std::string &target, int status,
                            std::chrono::steady_clock::duration took);

private:
    bool off_ = false;
    bool owned_ = false;
    std::FILE *file_ = nullptr;
    std::mutex mutex_;
};

} // namespace server
