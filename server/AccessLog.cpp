/*
 * Turns an answered request into one line of text and appends it to the standard error or to a
 * file. Write has the static Line build the text, then takes the mutex just to put it out, so
 * threads wait for one another only while the bytes are written and two lines cannot mix.
 */
#include "AccessLog.h"

#include <ctime>

namespace server {
namespace {

std::string Printable(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The space, 0x20, is escaped because it separates the fields, and % so that an escape can
        // be told from the text itself. A line feed, 0x0A, becomes %0A: its high half is 0 and its
        // low half 10, the digit A.
        if (byte <= 0x20 || byte >= 0x7F || byte == '%') {
            static const char Hex[] = "0123456789ABCDEF";
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

AccessLog::AccessLog(const std::string &where)
{
    if (where.empty())
        off_ = true;
    else if (where == "-")
        file_ = stderr;
    else {
        file_ = std::fopen(where.c_str(), "a");
        // stderr is not owned, so the destructor leaves it open for the rest of the process.
        owned_ = file_ != nullptr;
    }
}

AccessLog::~AccessLog()
{
    if (owned_)
        std::fclose(file_);
}

std::string AccessLog::Line(std::chrono::system_clock::time_point when, const std::string &address,
                            const std::string &method, const std::string &target, int status,
                            std::chrono::steady_clock::duration took)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const auto milliseconds
        = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count()
        % 1000;
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    char time[40];
    std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S", &utc);
    char tail[64];
    std::snprintf(tail, sizeof tail, ".%03dZ", static_cast<int>(milliseconds));
    char duration[64];
    std::snprintf(duration, sizeof duration, " %d %.1f ms", status,
                  std::chrono::duration<double, std::milli>(took).count());
    // Without a '?' find gives npos, and substr then keeps the whole target.
    const std::string path = target.substr(0, target.find('?'));
    return std::string(time) + tail + " " + Printable(address) + " " + Printable(method) + " "
        + Printable(path) + duration;
}

void AccessLog::Write(const std::string &address, const std::string &method,
                      const std::string &target, int status,
                      std::chrono::steady_clock::duration took)
{
    if (file_ == nullptr)
        return;
    const std::string line
        = Line(std::chrono::system_clock::now(), address, method, target, status, took) + "\n";
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

} // namespace server
