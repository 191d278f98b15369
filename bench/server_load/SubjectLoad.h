#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace load {

// A records server on the loopback interface.
struct Endpoint
{
    std::string host = "127.0.0.1";
    int port = 0;
};

struct LoadPlan
{
    // Subjects are spread over the servers in turn, as a proxy would spread them.
    std::vector<Endpoint> servers;
    std::string study;
    int subjects = 100;
    // The study's lists, from which every subject's run is made.
    std::string testItems, fillers;
    // How long one subject's whole run takes: the pauses between its records are compressed to
    // fit; subjects start within the first tenth of it.
    double runSeconds = 60;
    // Nothing is sent after this many seconds from the start, whatever is still due.
    double deadlineSeconds = 600;
    // Whether a subject keeps its connection open between records.
    bool keepAlive = false;
    // Seconds one request may take before it counts as failed and is sent again.
    double requestTimeout = 10;
    // Every this many seconds between its records a subject sends its page's heartbeat, as the
    // page does every 15 s while its run is open; 0: none.
    double heartbeatSeconds = 0;
    std::uint64_t seed = 1;
};

// What one simulated subject did: its session, every record it meant to send (in the order of
// their numbers), how many of them were acknowledged, and what went wrong.
struct SubjectLog
{
    std::string session;
    std::string token;
    std::int32_t subject = 0;
    int server = 0;
    std::vector<std::string> records;
    // Records 1 to sent went out at least once; records 1 to acknowledged had their answer.
    std::size_t sent = 0;
    std::size_t acknowledged = 0;
    bool ended = false;
    std::string completionUrl;
    // Seconds from sending a record to its acknowledgement, for every acknowledged record.
    std::vector<double> latencies;
    // Seconds from sending a heartbeat to its answer, for every heartbeat answered with 200, and
    // the heartbeats that were not (a page sends no heartbeat again).
    std::vector<double> heartbeats;
    int heartbeatsFailed = 0;
    // Sessions started whose answer never came (a new one was started instead).
    int lostStarts = 0;
    int resends = 0;
    int unavailable = 0; // 503 answers
    // Set when the subject gave up: a refusal it cannot mend, or the deadline.
    std::string failure;
    // When the first record went out and the last answer came, on the steady clock.
    double firstSend = 0, lastAnswer = 0;
};

struct LoadOutcome
{
    std::vector<SubjectLog> subjects;
    // From the first record sent to the last acknowledgement.
    double seconds = 0;
    std::size_t acknowledged() const;
};

// Counters the load updates while it runs, for a test that acts in the middle of it.
struct LoadProgress
{
    std::atomic<std::size_t> acknowledged {0};
    std::atomic<int> subjectsDone {0};
};

// Runs the plan: every subject (a thread of its own) starts a session, then sends its run record
// by record with compressed pauses, sending a record again after a failed request (no answer, a
// broken connection, 5xx) until it is acknowledged. Returns when every subject has ended or
// given up.
LoadOutcome RunLoad(const LoadPlan &plan, LoadProgress *progress = nullptr);

// The Results.txt the server must export after the load: every subject with records, in
// subject-number order, its acknowledged records in order, CR LF.
std::string ExpectedExport(const LoadOutcome &outcome);

// How an export differs from the generator's log: acknowledged records missing from it, records
// in it twice or more, and records nobody sent.
struct ExportCheck
{
    std::size_t records = 0;
    std::size_t lost = 0;
    std::size_t doubled = 0;
    std::size_t unknown = 0;
    bool sameBytes = false;
    std::vector<std::string> examples;
};
ExportCheck CheckExport(const LoadOutcome &outcome, const std::string &exported);

// The value at this fraction (0 to 1) of the sorted values.
double Percentile(std::vector<double> values, double fraction);

} // namespace load
