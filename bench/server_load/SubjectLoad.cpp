/*
 * Plays many subjects at once against records servers over HTTP, then checks an export against
 * what they logged. RunLoad gives each subject a thread and one SubjectLog slot; the thread starts
 * a session, numbers its run with the subject the server returned, and puts the records in order,
 * going on only after an acknowledgement. Apart from the optional atomic counters the threads
 * share no changing state, and the logs are read only after the joins. ExpectedExport and
 * CheckExport then work from those logs alone.
 */
#include "SubjectLoad.h"

#include "SubjectRun.h"

#include "text/NumberText.h"

#include <algorithm>
#include <chrono>
#include <httplib.h>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

namespace load {

namespace {
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

bool Retryable(const httplib::Result &answer)
{
    // Without an answer, or with a 5xx, the request may be repeated; other refusals are final,
    // except that startSession also waits out a 429.
    return !answer || answer->status >= 500;
}

class Subject
{
public:
    // Multiplying the seed keeps neighbouring plans from sharing generators: seed 1 with index 5
    // gives 1000008, which a plain sum would also give to seed 2 with index 4 in the form of 6.
    // Servers go by index modulo their number, so of 3 servers index 7 gets server 1; the list
    // must not be empty.
    Subject(const LoadPlan &plan, int index, Clock::time_point begin, SubjectLog &log,
            LoadProgress *progress)
        : plan(plan)
        , index(index)
        , begin(begin)
        , log(log)
        , progress(progress)
        , random(plan.seed * 1000003u + static_cast<std::uint64_t>(index))
        , client(plan.servers[static_cast<std::size_t>(index) % plan.servers.size()].host,
                 plan.servers[static_cast<std::size_t>(index) % plan.servers.size()].port)
    {
        log.server = static_cast<int>(static_cast<std::size_t>(index) % plan.servers.size());
        client.set_keep_alive(plan.keepAlive);
        // A record goes out in two writes (head, body); as browsers do, neither waits for the
        // acknowledgement of the other.
        client.set_tcp_nodelay(true);
        // The plan's seconds may be fractional, so they are cut to whole microseconds; connecting,
        // reading and writing each get the full limit.
        const auto timeout = std::chrono::duration<double>(plan.requestTimeout);
        const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(timeout);
        client.set_connection_timeout(whole);
        client.set_read_timeout(whole);
        client.set_write_timeout(whole);
    }

    // Paces the records along planned times: due moves only by the drawn pauses, so a slow answer
    // shortens the next wait instead of shifting the rest of the run. With runSeconds 60, the
    // start falls in the first 6 s and 108 records get a mean pause of 0.5 s.
    void run()
    {
        const std::vector<std::string> run = SubjectRun(
            plan.testItems, plan.fillers, plan.seed + static_cast<std::uint64_t>(index));
        const double spread = plan.runSeconds / 10;
        auto due = begin
            + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                std::uniform_real_distribution<double>(0, spread)(random)));
        std::this_thread::sleep_until(due);
        if (!startSession())
            return;
        // The number is known only once the session exists. The records kept here are the exact
        // texts that send puts and CheckExport looks for.
        log.records = NumberedFor(run, log.subject);
        const double pause = (plan.runSeconds - spread) / static_cast<double>(log.records.size());
        const auto beatEvery = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(plan.heartbeatSeconds));
        // The far end of the clock keeps a plan without heartbeats out of the inner loop.
        auto nextBeat = plan.heartbeatSeconds > 0 ? due + beatEvery : Clock::time_point::max();
        for (std::size_t seq = 1; seq <= log.records.size(); ++seq) {
            // The factor averages 1, so a mean pause of 0.5 s varies between 0.25 and 0.75 s while
            // the total stays near the plan.
            due += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                pause * std::uniform_real_distribution<double>(0.5, 1.5)(random)));
            // Heartbeats due before the next record go out first, on the same connection object
            // and thread. With one due in 1 s, an interval of 2 s and a record due in 4 s, they go
            // at 1 and 3 s.
            for (; nextBeat < due; nextBeat += beatEvery) {
                std::this_thread::sleep_until(nextBeat);
                beat();
            }
            std::this_thread::sleep_until(due);
            // send has already set the failure, which the message after the loop would overwrite.
            if (!send(seq))
                return;
            if (log.ended)
                break;
        }
        if (!log.ended)
            log.failure = "the session did not end with the run's last record";
    }

private:
    // Counts from the begin shared by all subjects, not from a subject's own start. It is asked
    // before an attempt, so a request under way still runs to its own timeouts.
    bool pastDeadline() const
    {
        return Clock::now() - begin > std::chrono::duration<double>(plan.deadlineSeconds);
    }

    void backOff()
    {
        // A random wait keeps subjects refused together from all coming back together.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 200)(random)));
    }

    bool startSession()
    {
        const std::string path = "/api/studies/" + plan.study + "/sessions";
        // Built once, so each attempt carries the same identifiers: index 7 sends "load7" and
        // "s7".
        const nlohmann::json body = {{"parameters",
                                      {{"PROLIFIC_PID", "load" + std::to_string(index)},
                                       {"STUDY_ID", plan.study},
                                       {"SESSION_ID", "s" + std::to_string(index)}}}};
        const std::string text = body.dump();
        for (;;) {
            if (pastDeadline()) {
                log.failure = "no session before the deadline";
                return false;
            }
            const httplib::Result answer = client.Post(path, text, "application/json");
            if (answer && answer->status == 201) {
                // A malformed body or a missing field throws here; the thread's handler in RunLoad
                // turns that into this subject's failure.
                const auto json = nlohmann::json::parse(answer->body);
                log.session = json.at("session").get<std::string>();
                log.token = json.at("token").get<std::string>();
                log.subject = json.at("subject").get<std::int32_t>();
                return true;
            }
            if (!answer)
                ++log.lostStarts;
            else if (answer->status == 503)
                ++log.unavailable;
            // Retryable holds when no answer came, so the status is read only from an answer that
            // exists.
            if (!Retryable(answer) && answer->status != 429) {
                log.failure
                    = "starting a session: " + std::to_string(answer->status) + " " + answer->body;
                return false;
            }
            backOff();
        }
    }

    // One heartbeat, as the page sends it: once, its answer only counted.
    void beat()
    {
        const auto sent = Clock::now();
        const httplib::Result answer
            = client.Post("/api/sessions/" + log.session + "/heartbeat",
                          {{"Authorization", "Bearer " + log.token}}, "", "text/plain");
        if (answer && answer->status == 200)
            log.heartbeats.push_back(std::chrono::duration<double>(Clock::now() - sent).count());
        else
            ++log.heartbeatsFailed;
    }

    // Repeats one record until it is acknowledged, finally refused or past the deadline. The path
    // holds its number, so a repeat names the same record; numbers start at 1, and seq 1 is
    // records[0].
    bool send(std::size_t seq)
    {
        const std::string path = "/api/sessions/" + log.session + "/records/" + std::to_string(seq);
        const httplib::Headers headers {{"Authorization", "Bearer " + log.token}};
        const std::string &record = log.records[seq - 1];
        // Set before an answer is known: a record whose answer is lost may still have been stored,
        // and CheckExport must not call it unknown.
        log.sent = seq;
        for (bool again = false;; again = true) {
            if (pastDeadline()) {
                log.failure = "record " + std::to_string(seq) + " unacknowledged at the deadline";
                return false;
            }
            if (again)
                ++log.resends;
            const auto sent = Clock::now();
            // Zero stands for not yet sent, so only the first attempt of the first record sets
            // this.
            if (log.firstSend == 0)
                log.firstSend = Seconds(sent);
            const httplib::Result answer
                = client.Put(path, headers, record, "text/plain; charset=windows-1252");
            const auto answered = Clock::now();
            if (answer && answer->status == 200) {
                const auto json = nlohmann::json::parse(answer->body);
                // A 200 counts only if it names this record as stored. Missing fields fall back to
                // 0 and false, which fail the check because seq is at least 1.
                if (json.value("seq", 0) != static_cast<int>(seq) || !json.value("stored", false)) {
                    log.failure
                        = "record " + std::to_string(seq) + ": acknowledged as " + answer->body;
                    return false;
                }
                // Times the successful attempt alone, without earlier attempts or the waits
                // between them.
                log.latencies.push_back(std::chrono::duration<double>(answered - sent).count());
                log.lastAnswer = Seconds(answered);
                // Records go strictly in order, so the last number is also the count.
                log.acknowledged = seq;
                if (progress)
                    ++progress->acknowledged;
                if (json.value("ended", false)) {
                    log.ended = true;
                    log.completionUrl = json.value("completion_url", "");
                }
                return true;
            }
            if (answer && answer->status == 503)
                ++log.unavailable;
            if (!Retryable(answer)) {
                log.failure = "record " + std::to_string(seq) + ": "
                    + std::to_string(answer->status) + " " + answer->body;
                return false;
            }
            backOff();
        }
    }

    const LoadPlan &plan;
    const int index;
    const Clock::time_point begin;
    SubjectLog &log;
    LoadProgress *progress;
    // Retry waits draw from this too, so a retry changes the pauses that follow.
    std::mt19937_64 random;
    httplib::Client client;
};
} // namespace

std::size_t LoadOutcome::acknowledged() const
{
    std::size_t n = 0;
    for (const SubjectLog &s : subjects)
        n += s.acknowledged;
    return n;
}

LoadOutcome RunLoad(const LoadPlan &plan, LoadProgress *progress)
{
    LoadOutcome outcome;
    // Sized before the threads start, because each holds a reference to its slot and growth would
    // move the slots.
    outcome.subjects.resize(static_cast<std::size_t>(plan.subjects));
    // The common start lies 200 ms ahead to leave time for creating the threads.
    const auto begin = Clock::now() + std::chrono::milliseconds(200);
    std::vector<std::thread> threads;
    threads.reserve(outcome.subjects.size());
    for (int i = 0; i < plan.subjects; ++i)
        threads.emplace_back([&, i] {
            SubjectLog &log = outcome.subjects[static_cast<std::size_t>(i)];
            // An exception leaving a thread's function would terminate the whole process; caught
            // here, it ends one subject only.
            try {
                Subject(plan, i, begin, log, progress).run();
            } catch (const std::exception &e) {
                log.failure = e.what();
            }
            if (progress)
                ++progress->subjectsDone;
        });
    for (std::thread &t : threads)
        t.join();
    // Spans the earliest first send to the latest acknowledgement of all subjects: first sends at
    // 10.2 and 10.5 with last answers at 69 and 71.2 give 61 s. Zero marks a subject that sent
    // nothing.
    double first = 0, last = 0;
    for (const SubjectLog &s : outcome.subjects) {
        if (s.firstSend > 0 && (first == 0 || s.firstSend < first))
            first = s.firstSend;
        last = std::max(last, s.lastAnswer);
    }
    outcome.seconds = last > first ? last - first : 0;
    return outcome;
}

std::string ExpectedExport(const LoadOutcome &outcome)
{
    std::vector<const SubjectLog *> bySubject;
    for (const SubjectLog &s : outcome.subjects)
        if (s.acknowledged > 0)
            bySubject.push_back(&s);
    // The server's numbers need not follow the order of the threads.
    std::sort(bySubject.begin(), bySubject.end(),
              [](const SubjectLog *a, const SubjectLog *b) { return a->subject < b->subject; });
    std::string text;
    for (const SubjectLog *s : bySubject)
        for (std::size_t i = 0; i < s->acknowledged; ++i)
            text += s->records[i] + "\r\n";
    return text;
}

// Compares per subject how often each record text occurs, so a changed order shows only in
// sameBytes.
ExportCheck CheckExport(const LoadOutcome &outcome, const std::string &exported)
{
    ExportCheck check;
    check.sameBytes = exported == ExpectedExport(outcome);
    std::map<std::int32_t, const SubjectLog *> logs;
    for (const SubjectLog &s : outcome.subjects)
        if (s.subject > 0)
            logs[s.subject] = &s;
    // Each subject's exported records, counted by their text.
    std::map<std::int32_t, std::map<std::string, std::size_t>> found;
    std::size_t start = 0;
    // Only text closed by CR LF counts as a record; an unclosed tail shows in sameBytes alone.
    for (std::size_t end; (end = exported.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        const std::string record = exported.substr(start, end - start);
        ++check.records;
        std::int32_t subject = 0;
        const LeadingNumber n = ReadLeadingNumber(record);
        if (n.length == 0 || !RoundToInt32(n.value, subject) || !logs.count(subject)) {
            ++check.unknown;
            if (check.examples.size() < 5)
                check.examples.push_back("a record of no subject of the load: " + record);
            continue;
        }
        ++found[subject][record];
    }
    // Texts may repeat, so counts are compared. If a text was sent 3 times and acknowledged twice,
    // 1 copy means one lost, 4 mean one doubled, and 3 are in order because the third may have
    // been stored without its answer arriving. Sent counts records, not repeated attempts.
    for (const auto &[subject, log] : logs) {
        std::map<std::string, std::size_t> acknowledged, sent;
        for (std::size_t i = 0; i < log->sent; ++i) {
            ++sent[log->records[i]];
            if (i < log->acknowledged)
                ++acknowledged[log->records[i]];
        }
        // Creates an empty entry for a subject missing from the export, so all its acknowledged
        // records count as lost.
        auto &here = found[subject];
        for (const auto &[record, count] : acknowledged)
            if (here[record] < count) {
                check.lost += count - here[record];
                if (check.examples.size() < 5)
                    check.examples.push_back("acknowledged, not exported: " + record);
            }
        for (const auto &[record, count] : here) {
            if (!sent.count(record)) {
                check.unknown += count;
                if (count > 0 && check.examples.size() < 5)
                    check.examples.push_back("exported, never sent: " + record);
            } else if (count > sent[record]) {
                check.doubled += count - sent[record];
                if (check.examples.size() < 5)
                    check.examples.push_back("exported more often than sent: " + record);
            }
        }
    }
    return check;
}

// Picks the nearest rank without interpolating: 10 values at 0.95 give 8.55, rounded to index 9,
// the largest. The values are a copy because the selection reorders them, and the fraction must
// stay within 0 to 1 to index inside them.
double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    const auto at
        = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return values[at];
}

} // namespace load
