// The access log's line: one request, one line, whatever its path holds.

#include "AccessLog.h"

#include <gtest/gtest.h>

using server::AccessLog;

namespace {

// Line gets the same moment in each case and its whole text is compared, so field order, blanks
// and rounding are all fixed. A percent sign in the path is itself written %25, so it cannot be
// taken for an escape the log made.
TEST(AccessLogTest, ALineTellsTheRequestOnOneLine)
{
    using namespace std::chrono;
    // 2026-12-21T10:02:03.045Z
    const system_clock::time_point when = system_clock::from_time_t(1797847323) + milliseconds(45);
    // The duration is turned into milliseconds with one decimal: 1234 microseconds give 1.2 ms, 50
    // give 0.1 ms and two seconds give 2000.0 ms.
    const struct
    {
        const char *name;
        std::string address, method, target;
        int status;
        steady_clock::duration took;
        std::string line;
    } cases[] {
        {"a record", "127.0.0.1", "PUT", "/api/sessions/abc/records/3", 200, microseconds(1234),
         "2026-12-21T10:02:03.045Z 127.0.0.1 PUT /api/sessions/abc/records/3 200 1.2 ms"},
        {"the query is left out", "192.0.2.7", "GET", "/s/demo/?PROLIFIC_PID=secret&x=1", 200,
         milliseconds(20), "2026-12-21T10:02:03.045Z 192.0.2.7 GET /s/demo/ 200 20.0 ms"},
        {"line ends, blanks and bytes past ASCII are written %XX", "::1", "GET",
         "/a b\r\nfake 200\x01\x7F\xE9%", 404, microseconds(50),
         "2026-12-21T10:02:03.045Z ::1 GET /a%20b%0D%0Afake%20200%01%7F%E9%25 404 0.1 ms"},
        {"an address told by the proxy is written as safely", "1.2.3.4 evil\n", "GET", "/healthz",
         503, seconds(2), "2026-12-21T10:02:03.045Z 1.2.3.4%20evil%0A GET /healthz 503 2000.0 ms"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccessLog::Line(when, c.address, c.method, c.target, c.status, c.took), c.line);
    }
}

} // namespace
