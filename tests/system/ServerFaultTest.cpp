// The records server under load while it is killed, and while its PostgreSQL database goes away
// and comes back: nothing acknowledged may be lost or stored twice, and subjects who send again
// after the fault lose nothing.

#include "KillScript.h"
#include "Processes.h"
#include "RecordsServer.h"
#include "SubjectLoad.h"
#include "SubjectRun.h"
#include "SystemTestSupport.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A study small enough for a test: 4 test items and 4 fillers, 12 trials in each phase, about
// 50 records a subject.
struct TestStudy
{
    TestStudy() { load::WriteStudyFolder(studies + "/faults", TestItemList(4), FillerList(4)); }
    load::LoadPlan plan(int subjects, double runSeconds, std::uint64_t seed) const
    {
        load::LoadPlan p;
        p.study = "faults";
        p.testItems = TestItemList(4);
        p.fillers = FillerList(4);
        p.subjects = subjects;
        p.runSeconds = runSeconds;
        p.deadlineSeconds = runSeconds + 120;
        p.requestTimeout = 20;
        p.seed = seed;
        return p;
    }

    load::ScratchFolder scratch {"veltran-server-faults"};
    const std::string studies = scratch.path("studies");
};

std::uint64_t Seed()
{
    const char *given = std::getenv("VELTRAN_FAULT_SEED");
    const std::uint64_t seed = given ? std::strtoull(given, nullptr, 10) : std::random_device {}();
    std::printf("fault seed %llu (VELTRAN_FAULT_SEED repeats it)\n",
                static_cast<unsigned long long>(seed));
    return seed;
}

// Every subject ended its run, and the export is the generator's log exactly.
void ExpectEveryRecordOnce(const load::LoadOutcome &outcome, const std::string &exported)
{
    int failed = 0;
    for (const load::SubjectLog &s : outcome.subjects)
        if (!s.failure.empty() && ++failed <= 5)
            ADD_FAILURE() << "subject " << s.subject << " (session " << s.session
                          << "): " << s.failure;
    const load::ExportCheck check = load::CheckExport(outcome, exported);
    EXPECT_EQ(check.lost, 0u);
    EXPECT_EQ(check.doubled, 0u);
    EXPECT_EQ(check.unknown, 0u);
    for (const std::string &example : check.examples)
        ADD_FAILURE() << example;
    EXPECT_TRUE(check.sameBytes) << FirstDifference(exported, load::ExpectedExport(outcome));
}

// Twenty kills (SIGKILL) at random moments under load, each server started again at once on its
// port; with several servers they are killed in turn.
void KillTwentyTimesUnderLoad(bool postgresql, int serverCount)
{
    TestStudy study;
    std::unique_ptr<load::PostgresCluster> cluster;
    std::string database;
    if (postgresql) {
        std::filesystem::create_directories(study.scratch.path("postgresql"));
        cluster = std::make_unique<load::PostgresCluster>(study.scratch.path("postgresql"));
        std::string why;
        ASSERT_TRUE(cluster->create(why)) << why;
        database = cluster->url();
    }
    std::vector<std::unique_ptr<load::RecordsServer>> servers;
    load::LoadPlan plan = study.plan(24, 16, Seed());
    for (int i = 0; i < serverCount; ++i) {
        servers.push_back(std::make_unique<load::RecordsServer>(
            VELTRAN_SERVER, study.studies, database,
            study.scratch.path("server" + std::to_string(i) + ".log")));
        std::string why;
        ASSERT_TRUE(servers.back()->start(why)) << why;
        plan.servers.push_back({"127.0.0.1", servers.back()->port()});
    }

    // The kills come at random points of the load's progress, not of the clock, so that all
    // twenty fall under load however slowly a busy machine runs it.
    std::size_t total = 0;
    for (int i = 0; i < plan.subjects; ++i)
        total += load::SubjectRun(plan.testItems, plan.fillers,
                                  plan.seed + static_cast<std::uint64_t>(i))
                     .size();
    std::mt19937_64 random(plan.seed);
    std::vector<std::size_t> moments;
    for (int kill = 0; kill < 20; ++kill)
        moments.push_back(
            static_cast<std::size_t>(std::uniform_real_distribution<double>(0.02, 0.95)(random)
                                     * static_cast<double>(total)));
    std::sort(moments.begin(), moments.end());

    load::LoadProgress progress;
    auto running = std::async(std::launch::async, [&] { return load::RunLoad(plan, &progress); });
    int killsUnderLoad = 0;
    for (std::size_t kill = 0; kill < moments.size(); ++kill) {
        while (progress.acknowledged < moments[kill] && progress.subjectsDone < plan.subjects)
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(500, 5000)(random)));
        if (progress.subjectsDone < plan.subjects)
            ++killsUnderLoad;
        load::RecordsServer &victim = *servers[kill % servers.size()];
        victim.kill();
        std::string why;
        ASSERT_TRUE(victim.start(why)) << "restart after kill " << kill + 1 << ": " << why;
    }
    const load::LoadOutcome outcome = running.get();
    EXPECT_EQ(killsUnderLoad, 20) << "the load ended before the kills did";
    int resends = 0;
    for (const load::SubjectLog &s : outcome.subjects)
        resends += s.resends;
    EXPECT_GT(resends, 0) << "no subject had to send a record again";

    std::string why;
    const std::string exported = servers.front()->exportStudy(plan.study, why);
    ASSERT_TRUE(why.empty()) << why;
    ExpectEveryRecordOnce(outcome, exported);
}

TEST(ServerKilledUnderLoad, OnSQLite)
{
    KillTwentyTimesUnderLoad(false, 1);
}

TEST(ServerKilledUnderLoad, OnPostgreSQLWithTwoServers)
{
    if (const std::string why = load::PostgresCluster::whyItCannotRun(); !why.empty())
        GTEST_SKIP() << why;
    KillTwentyTimesUnderLoad(true, 2);
}

// A request answered while the database is away: its status and how long the answer took.
struct Probe
{
    int status = 0;
    std::string body;
    double seconds = 0;
};

template<typename Request> Probe Time(Request request)
{
    const auto sent = std::chrono::steady_clock::now();
    const httplib::Result answer = request();
    return {answer ? answer->status : 0, answer ? answer->body : std::string(),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count()};
}

// PostgreSQL stopped under load and started again a second later: while it is away a record and
// a new session are refused with 503 at once; after, the same server carries on and nothing
// acknowledged is lost. mode is how pg_ctl stops it.
void RestartTheDatabaseUnderLoad(const std::string &mode)
{
    TestStudy study;
    std::filesystem::create_directories(study.scratch.path("postgresql"));
    load::PostgresCluster cluster(study.scratch.path("postgresql"));
    std::string why;
    ASSERT_TRUE(cluster.create(why)) << why;
    load::RecordsServer server(VELTRAN_SERVER, study.studies, cluster.url(),
                               study.scratch.path("server.log"));
    ASSERT_TRUE(server.start(why)) << why;
    load::LoadPlan plan = study.plan(16, 12, Seed());
    plan.servers.push_back({"127.0.0.1", server.port()});

    // One more subject, sent by hand, whose first record is sent while the database is away.
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(60s);
    const httplib::Result started
        = client.Post("/api/studies/faults/sessions",
                      R"({"parameters": {"PROLIFIC_PID": "probe"}})", "application/json");
    ASSERT_TRUE(started && started->status == 201) << (started ? started->body : "no answer");
    load::SubjectLog probe;
    {
        const auto json = nlohmann::json::parse(started->body);
        probe.session = json.at("session");
        probe.token = json.at("token");
        probe.subject = json.at("subject");
    }
    probe.records
        = load::NumberedFor(load::SubjectRun(plan.testItems, plan.fillers, 7), probe.subject);
    const httplib::Headers authorised {{"Authorization", "Bearer " + probe.token}};
    const std::string firstRecord = "/api/sessions/" + probe.session + "/records/1";
    const auto sendFirst = [&] {
        return client.Put(firstRecord, authorised, probe.records[0],
                          "text/plain; charset=windows-1252");
    };

    load::LoadProgress progress;
    auto running = std::async(std::launch::async, [&] { return load::RunLoad(plan, &progress); });
    while (progress.acknowledged < 100 && progress.subjectsDone < plan.subjects)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(cluster.stop(mode));

    const Probe record = Time(sendFirst);
    const Probe session = Time([&] {
        return client.Post("/api/studies/faults/sessions", R"({"parameters": {}})",
                           "application/json");
    });
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(cluster.start(why)) << why;
    const std::size_t acknowledgedWhileAway = progress.acknowledged;

    for (const auto &[what, probed] :
         {std::pair {"a record", record}, std::pair {"a new session", session}}) {
        SCOPED_TRACE(what);
        EXPECT_EQ(probed.status, 503);
        // The refusal says why in words, as every refusal does.
        const auto said = nlohmann::json::parse(probed.body, nullptr, false);
        EXPECT_TRUE(said.is_object() && said.contains("error")) << probed.body;
        // On a loaded machine a refusal may take a moment; a hang takes the client's timeout.
        EXPECT_LT(probed.seconds, 15.0);
    }

    // Sent again once the database is back, the probe's record is kept.
    int status = 0;
    std::string answer;
    for (int attempt = 0; attempt < 100 && (status == 0 || status == 503); ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(100ms);
        const httplib::Result again = sendFirst();
        status = again ? again->status : 0;
        answer = again ? again->body : "no answer";
    }
    ASSERT_EQ(status, 200) << answer;
    probe.sent = probe.acknowledged = 1;

    load::LoadOutcome outcome = running.get();
    EXPECT_GT(outcome.acknowledged(), acknowledgedWhileAway)
        << "nothing was kept after the restart";
    EXPECT_TRUE(server.running()) << "the server ended when its database went away";
    outcome.subjects.push_back(probe);
    const std::string exported = server.exportStudy(plan.study, why);
    ASSERT_TRUE(why.empty()) << why;
    ExpectEveryRecordOnce(outcome, exported);
}

TEST(DatabaseRestartedUnderLoad, AfterAFastShutdown)
{
    if (const std::string why = load::PostgresCluster::whyItCannotRun(); !why.empty())
        GTEST_SKIP() << why;
    RestartTheDatabaseUnderLoad("fast");
}

TEST(DatabaseRestartedUnderLoad, AfterACrash)
{
    if (const std::string why = load::PostgresCluster::whyItCannotRun(); !why.empty())
        GTEST_SKIP() << why;
    RestartTheDatabaseUnderLoad("immediate");
}

} // namespace
