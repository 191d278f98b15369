// The records server under the load of many subjects at once, on the loopback interface: every
// simulated subject starts a session and sends a whole run's records with compressed pauses.
// Prints records per second, acknowledgement latency (p50, p99, most), the servers' peak memory,
// and whether the export holds every acknowledged record exactly once. With --flood N, N clients
// beside the subjects ask for the results with a wrong experimenter's secret all the while, each
// from an address of its own, as fast as they are answered (the servers then run behind-proxy).
//
//   server_load [--subjects N ...] [--store sqlite|postgresql ...] [--run-seconds S]
//               [--keep-alive] [--server-threads N] [--flood N] [--server PATH]
//
// Without arguments: 100 and 1,000 subjects, on SQLite (one server) and on PostgreSQL (two
// servers on one throwaway cluster of the benchmark's own).

#include "KillScript.h"
#include "Processes.h"
#include "RecordsServer.h"
#include "SecretFlood.h"
#include "SubjectLoad.h"
#include "SubjectRun.h"
#include "SystemTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

struct Figures
{
    std::string store;
    int subjects = 0;
    int servers = 0;
    std::size_t records = 0;
    double seconds = 0;
    double p50 = 0, p99 = 0, most = 0;
    long peakKiB = 0, startKiB = 0;
    std::size_t lost = 0, doubled = 0, unknown = 0;
    bool sameBytes = false;
    int failedSubjects = 0;
    int resends = 0;
    bool skipped = false;
    std::string note;
    std::map<int, std::size_t> flood; // the flood's answers by status
    std::size_t heartbeats = 0;
    int heartbeatsFailed = 0;
    double heartbeatP50 = 0, heartbeatP99 = 0;
};

// Each subject holds a socket, and so does the server for it.
void RaiseOpenFileLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

Figures Measure(const std::string &program, const std::string &store, int subjects,
                double runSeconds, bool keepAlive, const std::vector<std::string> &serving,
                int flood, double heartbeatSeconds)
{
    Figures f;
    f.store = store;
    f.subjects = subjects;
    load::ScratchFolder scratch("veltran-server-load");
    const std::string studies = scratch.path("studies");
    std::filesystem::create_directories(studies + "/bench");
    // A study of ordinary size: 20 test items and 20 fillers, 60 trials in each phase.
    load::LoadPlan plan;
    plan.study = "bench";
    plan.testItems = TestItemList(20);
    plan.fillers = FillerList(20);
    load::WriteStudyFolder(studies + "/bench", plan.testItems, plan.fillers);
    plan.subjects = subjects;
    plan.runSeconds = runSeconds;
    plan.keepAlive = keepAlive;
    plan.heartbeatSeconds = heartbeatSeconds;
    plan.deadlineSeconds = runSeconds * 4 + 60;

    std::unique_ptr<load::PostgresCluster> cluster;
    std::string database;
    if (store == "postgresql") {
        if (const std::string why = load::PostgresCluster::whyItCannotRun(); !why.empty()) {
            f.note = "skipped: " + why;
            f.skipped = true;
            return f;
        }
        std::filesystem::create_directories(scratch.path("postgresql"));
        cluster = std::make_unique<load::PostgresCluster>(scratch.path("postgresql"));
        std::string why;
        if (!cluster->create(why)) {
            f.note = why;
            return f;
        }
        database = cluster->url();
    }
    f.servers = store == "postgresql" ? 2 : 1;
    std::vector<std::unique_ptr<load::RecordsServer>> servers;
    for (int i = 0; i < f.servers; ++i) {
        servers.push_back(std::make_unique<load::RecordsServer>(
            program, studies, database, scratch.path("server" + std::to_string(i) + ".log"),
            serving));
        std::string why;
        // The very first start hashes the experimenter's secret (64 MiB for a moment): the
        // first server is started once before, so that the peak measured is the load's.
        if (i == 0 && servers.back()->start(why))
            servers.back()->stop();
        if (!servers.back()->start(why)) {
            f.note
                = why + ": " + ReadWholeFile(scratch.path("server" + std::to_string(i) + ".log"));
            return f;
        }
        plan.servers.push_back({"127.0.0.1", servers.back()->port()});
    }
    // What a server holds before the first subject.
    for (const auto &server : servers)
        f.startKiB = std::max(f.startKiB, server->peakMemoryKiB());

    std::unique_ptr<load::SecretFlood> flooding;
    if (flood > 0)
        flooding = std::make_unique<load::SecretFlood>(plan.servers, plan.study, flood, keepAlive);
    const load::LoadOutcome outcome = load::RunLoad(plan);
    if (flooding) {
        flooding->stop();
        f.flood = flooding->statuses();
    }

    std::vector<double> latencies, beats;
    for (const load::SubjectLog &s : outcome.subjects) {
        latencies.insert(latencies.end(), s.latencies.begin(), s.latencies.end());
        beats.insert(beats.end(), s.heartbeats.begin(), s.heartbeats.end());
        f.heartbeatsFailed += s.heartbeatsFailed;
        f.resends += s.resends;
        if (!s.failure.empty()) {
            ++f.failedSubjects;
            if (f.note.empty())
                f.note = "subject " + std::to_string(s.subject) + ": " + s.failure;
        }
    }
    f.records = outcome.acknowledged();
    f.seconds = outcome.seconds;
    f.p50 = load::Percentile(latencies, 0.50) * 1000;
    f.p99 = load::Percentile(latencies, 0.99) * 1000;
    f.most = load::Percentile(latencies, 1.0) * 1000;
    f.heartbeats = beats.size();
    if (!beats.empty()) {
        f.heartbeatP50 = load::Percentile(beats, 0.50) * 1000;
        f.heartbeatP99 = load::Percentile(beats, 0.99) * 1000;
    }
    for (const auto &server : servers)
        f.peakKiB = std::max(f.peakKiB, server->peakMemoryKiB());
    for (const auto &server : servers)
        server->stop();

    std::string why;
    const std::string exported = servers.front()->exportStudy(plan.study, why);
    if (!why.empty() && f.note.empty())
        f.note = why;
    const load::ExportCheck check = load::CheckExport(outcome, exported);
    f.lost = check.lost;
    f.doubled = check.doubled;
    f.unknown = check.unknown;
    f.sameBytes = check.sameBytes;
    if (!check.examples.empty() && f.note.empty())
        f.note = check.examples.front();
    return f;
}

void Print(const Figures &f)
{
    std::printf("%-10s %2d %6d %9zu %8.1f %9.0f %8.1f %8.1f %8.1f %9.1f %9.1f %5zu %7zu %7s %5d  "
                "%s\n",
                f.store.c_str(), f.servers, f.subjects, f.records, f.seconds,
                f.seconds > 0 ? static_cast<double>(f.records) / f.seconds : 0.0, f.p50, f.p99,
                f.most, static_cast<double>(f.startKiB) / 1024,
                static_cast<double>(f.peakKiB) / 1024, f.lost, f.doubled,
                f.sameBytes ? "yes" : "NO", f.failedSubjects, f.note.c_str());
    if (f.heartbeats > 0 || f.heartbeatsFailed > 0)
        std::printf("           the heartbeats beside them: %zu (%.0f a second), p50 %.1f ms, p99 "
                    "%.1f ms, %d not answered 200\n",
                    f.heartbeats,
                    f.seconds > 0 ? static_cast<double>(f.heartbeats) / f.seconds : 0.0,
                    f.heartbeatP50, f.heartbeatP99, f.heartbeatsFailed);
    if (!f.flood.empty()) {
        std::size_t all = 0;
        std::string statuses;
        for (const auto &[status, count] : f.flood) {
            all += count;
            statuses += " " + std::to_string(count) + " x "
                + (status == 0 ? std::string("no answer") : std::to_string(status)) + ",";
        }
        statuses.pop_back();
        std::printf(
            "           the flood beside it: %zu wrong-secret requests (%.0f a second):%s\n", all,
            f.seconds > 0 ? static_cast<double>(all) / f.seconds : 0.0, statuses.c_str());
        std::printf("           the subjects beside it: p50 under 10 ms %s, p99 under 100 ms %s\n",
                    f.p50 < 10 ? "yes" : "NO", f.p99 < 100 ? "yes" : "NO");
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    std::string program = VELTRAN_SERVER;
    std::vector<int> counts;
    std::vector<std::string> stores;
    double runSeconds = 0;
    bool keepAlive = false;
    std::vector<std::string> serving;
    int flood = 0;
    double heartbeatSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--subjects" && i + 1 < argc)
            counts.push_back(std::atoi(argv[++i]));
        else if (a == "--store" && i + 1 < argc)
            stores.emplace_back(argv[++i]);
        else if (a == "--run-seconds" && i + 1 < argc)
            runSeconds = std::atof(argv[++i]);
        else if (a == "--keep-alive")
            keepAlive = true;
        else if (a == "--server-threads" && i + 1 < argc)
            serving = {"--threads", argv[++i]};
        else if (a == "--flood" && i + 1 < argc)
            flood = std::atoi(argv[++i]);
        else if (a == "--server" && i + 1 < argc)
            program = argv[++i];
        else if (a == "--heartbeat" && i + 1 < argc)
            heartbeatSeconds = std::atof(argv[++i]);
        else {
            std::fprintf(stderr,
                         "usage: server_load [--subjects N ...] [--store sqlite|postgresql "
                         "...] [--run-seconds S] [--keep-alive] [--server-threads N] "
                         "[--flood N] [--server PATH] [--heartbeat SECONDS]\n");
            return 2;
        }
    }
    if (counts.empty())
        counts = {100, 1000};
    if (stores.empty())
        stores = {"sqlite", "postgresql"};
    RaiseOpenFileLimit();
    // The flood's addresses are told as a proxy tells them.
    if (flood > 0)
        serving.push_back("--behind-proxy");

    std::printf("Every subject sends one whole run (16 calibration records, 8 practice, 2 x 60 "
                "trials, and the Error records of its rejected answers) over the run time.\n");
    std::printf("%-10s %2s %6s %9s %8s %9s %8s %8s %8s %9s %9s %5s %7s %7s %5s\n", "store", "sv",
                "subj", "records", "seconds", "records/s", "p50 ms", "p99 ms", "max ms",
                "start MiB", "peak MiB", "lost", "doubled", "export", "fail");
    bool met = true;
    for (const std::string &store : stores)
        for (int n : counts) {
            // The pauses are compressed so that the subjects together offer about 2,500
            // records a second once all have started (150 records a subject).
            const double seconds = runSeconds > 0 ? runSeconds : std::max(10.0, n * 150 / 2500.0);
            const Figures f
                = Measure(program, store, n, seconds, keepAlive, serving, flood, heartbeatSeconds);
            Print(f);
            met = met && (f.skipped || f.sameBytes) && f.lost == 0 && f.doubled == 0
                && f.failedSubjects == 0;
        }
    return met ? 0 : 1;
}
