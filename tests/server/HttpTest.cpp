// The real server, started as the experimenter starts it, on 127.0.0.1, driven over HTTP.

#include "ResultsFixture.h"
#include "ResultsReader.h"
#include "ServerTestSupport.h"
#include "Study.h"
#include "TempFolder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <iterator>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <numeric>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using nlohmann::json;
using servertest::Body;
using servertest::RunCommand;
using servertest::ServerProcess;

namespace {

// One test item and one filler: a run has three test trials in each phase.
constexpr int Trials = 3;

// Opened in binary mode so that CR LF stays as it is, which the byte-for-byte comparisons need. A
// file that cannot be opened gives an empty string and no error.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every record of one subject's whole run, in the order the program writes them.
std::vector<std::string> WholeRun(int subject)
{
    std::vector<std::string> run;
    // Eight answers for each of the two calibration tasks. The companion is later expected to find
    // eight of each kind for the subject.
    const std::vector<std::string> typed {" 180", " 590", " 420", " 150",
                                          " 300", " 35",  " 12",  " 300"};
    const std::vector<std::string> drawn {"190", "610", "400", "130.5", "350", "28", "9.5", "300"};
    std::string calibration = fixture::Calibration(subject, typed, drawn);
    // Calibration gives its records as one text. The loop cuts it after each CR LF, so end is the
    // start of the next record. The text has to end in CR LF, as the result of find is used
    // without a check.
    for (std::size_t start = 0; start < calibration.size();) {
        const std::size_t end = calibration.find("\r\n", start) + 2;
        run.push_back(Body(calibration.substr(start, end - start)));
        start = end;
    }
    // Four practice words open each judgement phase, and the three trials of the phase come after
    // them.
    for (const char *word : {"fim", "psoop", "toing", "lvog"})
        run.push_back(Body(fixture::Practice(subject, 1, word, "60")));
    // An error record belongs to no trial. The run holds two of them, one in each phase, and the
    // companion counts them apart from the words.
    run.push_back(Body(fixture::Error(subject, "blank")));
    // One test item gives two trials, its control form toip and its violating form toing, and the
    // filler gives the third. The second phase has the same three in another order.
    run.push_back(Body(fixture::Trial(subject, 1, 1, "control stimulus", "toip", "150")));
    run.push_back(Body(fixture::Trial(subject, 1, 1, "filler", "vegr", "80")));
    run.push_back(Body(fixture::Trial(subject, 1, 1, "violating stimulus", "toing", "40")));
    for (const char *word : {"fim", "psoop", "toing", "lvog"})
        run.push_back(Body(fixture::Practice(subject, 2, word, "55.5")));
    run.push_back(Body(fixture::Error(subject, "null line length")));
    run.push_back(Body(fixture::Trial(subject, 2, 1, "filler", "vegr", "87.5")));
    run.push_back(Body(fixture::Trial(subject, 2, 1, "violating stimulus", "toing", "20")));
    // The sixth and last trial completes the run, so the upload of this record is the one that
    // must be answered with ended. It has to stay the last element.
    run.push_back(Body(fixture::Trial(subject, 2, 1, "control stimulus", "toip", "120")));
    return run;
}

// Puts back the CR LF that a record does not carry while it is uploaded, so that the text can be
// compared with a whole download.
std::string Joined(const std::vector<std::string> &records)
{
    std::string text;
    for (const std::string &r : records)
        text += r + "\r\n";
    return text;
}

// What a session start answers with. The id goes into the path of later requests and the token
// into their Authorization header, and the subject number has to stand in each record that is
// uploaded.
struct Session
{
    std::string id;
    std::string token;
    // Counts up from 1 for subjects and down from -1 for pilots.
    int subject = 0;
};

// Gives each test a temporary folder with a study that can run, a page to serve and some files
// outside the study. The server is not started here, so a test can first change the study or
// choose options, then start it and talk to it through the static helpers.
class HttpTest : public ::testing::Test
{
protected:
    HttpTest()
    {
        studies = folder.path + "/studies";
        page = folder.path + "/page";
        folder.Write("studies/demo/testitems.txt", "toip\ttoing\tnote\t2.5\r\n");
        folder.Write("studies/demo/fillers.txt", "vegr\tnote\t4\r\n");
        // LAB_ID is listed here so that its value is kept with a session. A parameter that is
        // neither listed nor one of the server's own is dropped, as NOT_LISTED is in the first
        // test.
        folder.Write("studies/demo/online.json",
                     R"({"completion_url": "https://app.example.org/complete?cc=C0DE",
                         "recruiting_parameters": ["LAB_ID"]})");
        // Every word a run of the lists plays has its sound; pl\xF6m.wav is a file of the
        // study that no run plays.
        for (const std::string &word : servertest::ScriptWords)
            folder.Write("studies/demo/" + word + ".wav", servertest::PlayableWave());
        // The name holds the single byte F6, which a request writes as %F6. The contents are not a
        // sound that can be played, which does no harm to a study whose runs never ask for it.
        folder.Write("studies/demo/pl\xF6m.wav", "RIFF-plom");
        folder.Write("studies/demo/notes.txt", "not for subjects");
        // Nothing under outside may be served. It has word lists of its own, so a request for
        // testitems.txt through the link escape would find a real file if the link were followed.
        folder.Write("outside/secret.wav", "outside the study");
        folder.Write("outside/testitems.txt", "toip\ttoing\tlvog\t2.5\r\n");
        folder.Write("outside/fillers.txt", "vegr\tlem\t4\r\n");
        // The link's name ends in .wav like any sound of the study, so its name gives no ground to
        // refuse it, only the place it leads to.
        std::filesystem::create_symlink(folder.path + "/outside/secret.wav",
                                        studies + "/demo/link.wav");
        std::filesystem::create_symlink(folder.path + "/outside", studies + "/escape");
        folder.Write("page/index.html", "<!doctype html><title>veltran</title>");
        folder.Write("page/veltran-web.js", "// the station");
        // The file exists, so a 404 for it is a refusal and not a missing file.
        folder.Write("page/.hidden", "hidden");
    }

    // Options in more follow the two folders that the tests' servers are started with.
    std::vector<std::string> ServerArguments(std::vector<std::string> more = {})
    {
        std::vector<std::string> a {"--studies", studies, "--page", page};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }

    // The caller owns the server. A test that has to be rid of it before going on, to start
    // another on the same folder or to read the finished log, keeps it in an inner block. A start
    // that fails throws std::runtime_error.
    std::unique_ptr<ServerProcess> StartServer(std::vector<std::string> more = {})
    {
        return std::make_unique<ServerProcess>(ServerArguments(std::move(more)));
    }

    static httplib::Client Client(int port)
    {
        httplib::Client c("127.0.0.1", port);
        // The tests write their paths already encoded. Encoding them once more could change a path
        // such as ..%2F..%2Foutside before the server sees it.
        c.set_url_encode(false);
        c.set_read_timeout(60, 0);
        return c;
    }

    // Starts a session or throws with the status and body, so that a test which needs one stops
    // there and does not go on with an empty id and token. Tests that expect a refusal send the
    // request themselves or use TryStart.
    static Session StartSession(int port, const json &parameters = json::object(),
                                const std::string &study = "demo")
    {
        auto c = Client(port);
        // The double braces make an object of one pair, so the body reads {"parameters": {...}},
        // with an empty inner object by default.
        const auto r = c.Post("/api/studies/" + study + "/sessions",
                              json {{"parameters", parameters}}.dump(), "application/json");
        if (!r || r->status != 201)
            throw std::runtime_error("session not started: "
                                     + (r ? std::to_string(r->status) + r->body : "no answer"));
        const json body = json::parse(r->body);
        return {body["session"], body["token"], body["subject"]};
    }

    // The subject numbers of sessions started by several threads at once, each thread starting
    // `each` sessions one after another on the port of its turn, in rising order.
    static std::vector<int> SubjectsStartedAtOnce(const std::vector<int> &ports, int threads,
                                                  int each)
    {
        // One list for each thread, made before the threads start. A thread appends to its own
        // list alone, so no lock is needed and the outer vector never moves while they run.
        std::vector<std::vector<int>> numbers(static_cast<std::size_t>(threads));
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t)
            running.emplace_back([&, t] {
                // The threads take the ports in turn: with two ports, threads 0, 2 and 4 use the
                // first and 1, 3 and 5 the second.
                const int port = ports[static_cast<std::size_t>(t) % ports.size()];
                for (int i = 0; i < each; ++i)
                    numbers[static_cast<std::size_t>(t)].push_back(StartSession(port).subject);
            });
        // The lists may be read only after all threads have ended.
        for (auto &t : running)
            t.join();
        std::vector<int> all;
        for (const auto &n : numbers)
            all.insert(all.end(), n.begin(), n.end());
        // The threads finish in no fixed order. Once sorted, the list equals OneTo just when no
        // number was given twice and none was left out.
        std::sort(all.begin(), all.end());
        return all;
    }

    // The numbers that SubjectsStartedAtOnce has to return: OneTo(3) is 1, 2, 3.
    static std::vector<int> OneTo(int last)
    {
        std::vector<int> numbers(static_cast<std::size_t>(last));
        std::iota(numbers.begin(), numbers.end(), 1);
        return numbers;
    }

    // Uploads one record under its number with the session's token, as the subject's page does.
    // Numbers start at 1, so loops over a run send element i as i + 1. The result is returned
    // unchecked and holds no response if the connection failed.
    static httplib::Result Put(int port, const Session &s, int seq, const std::string &record)
    {
        auto c = Client(port);
        return c.Put("/api/sessions/" + s.id + "/records/" + std::to_string(seq),
                     {{"Authorization", "Bearer " + s.token}}, record,
                     "text/plain; charset=windows-1252");
    }

    // Gives null for any answer but 200, so a refused look cannot pass for a session without
    // records, whose stored list is an empty array.
    static json SessionState(int port, const Session &s)
    {
        auto c = Client(port);
        const auto r = c.Get("/api/sessions/" + s.id, {{"Authorization", "Bearer " + s.token}});
        return r && r->status == 200 ? json::parse(r->body) : json();
    }

    // Fetches one of the experimenter's files of the study demo; secret may also be the token of a
    // sign-in, and what may carry a query such as results.txt?pilot=1. A refusal marks the test as
    // failed but does not stop it, and the body of the refusal is returned.
    static std::string Download(int port, const std::string &secret, const std::string &what)
    {
        auto c = Client(port);
        const auto r = c.Get("/api/studies/demo/" + what, {{"Authorization", "Bearer " + secret}});
        EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
        return r ? r->body : std::string();
    }

    // Holds the studies, the page, the database and the files a test writes; studies and page are
    // paths inside it.
    TempFolder folder;
    std::string studies;
    std::string page;
};

// Follows one run from its first record to the experimenter's files. The same bytes must come out
// of the download, the export command and its --out file, and the companion must read them as one
// whole subject.
TEST_F(HttpTest, AWholeRunIsKeptAndExportedAsTheDesktopWritesIt)
{
    auto server = StartServer();
    ASSERT_EQ(server->secret.size(), 64u);
    // Three of the four parameters are kept: NOT_LISTED has no column of its own and online.json
    // does not name it.
    const Session s = StartSession(server->port,
                                   {{"PROLIFIC_PID", "pid-1"},
                                    {"STUDY_ID", "study-9"},
                                    {"LAB_ID", "lab-3"},
                                    {"NOT_LISTED", "dropped"}});
    EXPECT_EQ(s.subject, 1);
    EXPECT_EQ(s.id.size(), 32u);
    EXPECT_EQ(s.token.size(), 64u);

    const std::vector<std::string> run = WholeRun(1);
    for (std::size_t i = 0; i < run.size(); ++i) {
        const auto r = Put(server->port, s, static_cast<int>(i + 1), run[i]);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << i << ": " << r->body;
        // The whole answer is compared and not just single fields, so ended and the completion
        // link may appear with the last record only. A link given earlier would let a subject
        // finish without doing the whole run.
        json expected {{"seq", i + 1}, {"stored", true}};
        if (i + 1 == run.size()) {
            expected["ended"] = true;
            expected["completion_url"] = "https://app.example.org/complete?cc=C0DE";
        }
        EXPECT_EQ(json::parse(r->body), expected);
    }
    const json state = SessionState(server->port, s);
    EXPECT_EQ(state["ended"], true);
    EXPECT_EQ(state["subject"], 1);
    EXPECT_EQ(state["stored"].size(), run.size());
    EXPECT_EQ(state["completion_url"], "https://app.example.org/complete?cc=C0DE");

    // The download, and the command, give the records byte for byte.
    const std::string results = Download(server->port, server->secret, "results.txt");
    EXPECT_EQ(results, Joined(run));
    const auto exported = RunCommand({VELTRAN_SERVER, "export", "demo", "--studies", studies});
    EXPECT_EQ(exported.status, 0);
    EXPECT_EQ(exported.out, results);
    const std::string file = folder.path + "/Results.txt";
    // The file written here is also the one the companion's report is made from below.
    EXPECT_EQ(
        RunCommand({VELTRAN_SERVER, "export", "demo", "--studies", studies, "--out", file}).status,
        0);
    EXPECT_EQ(ReadFile(file), results);

    // The companion reads it as one whole subject, and reports on it.
    companion::ResultsData data;
    companion::ReadResults(results, "Results.txt", data);
    ASSERT_EQ(data.subjects.size(), 1u);
    EXPECT_EQ(data.skippedTotal, 0u);
    EXPECT_EQ(data.subjects[0].lineToNumber.size(), 8u);
    EXPECT_EQ(data.subjects[0].numberToLine.size(), 8u);
    // Eight practice words, four in each phase, and twice three trials make 14. The error records
    // are not among them.
    EXPECT_EQ(data.subjects[0].words.size(), 8u + 2u * Trials);
    EXPECT_EQ(data.subjects[0].errors, 2u);
    const auto report
        = RunCommand({VELTRAN_COMPANION, "report", "--out", folder.path + "/report", file});
    EXPECT_EQ(report.status, 0) << report.out;
    EXPECT_TRUE(std::filesystem::exists(folder.path + "/report/trials.tsv"));

    const std::string table = Download(server->port, server->secret, "sessions.tsv");
    // Only the header line is compared here. LAB_ID has its column because online.json lists it;
    // the three parameters before it have theirs in each study.
    EXPECT_EQ(table.substr(0, table.find('\n')),
              "subject\tsession\tstarted\tended\trecords\tstate\tmissing\tlast "
              "heard\tPROLIFIC_PID\tSTUDY_ID\tSESSION_ID\tLAB_ID\tconsented\tsound check\tfull "
              "screen\tfull screen exits\tfocus losses\tuser agent\tscreen size\twindow "
              "size\tpixel ratio\toutput latency\tbase latency");
    // The number of records is followed by the state complete and an empty column for what is
    // missing.
    EXPECT_NE(table.find("\t" + std::to_string(run.size()) + "\tcomplete\t\t"), std::string::npos)
        << table;
    // Z ends the time of the last sign of life. After it come the recruiting parameters in the
    // order of the header, with an empty field for SESSION_ID, which was not sent.
    EXPECT_NE(table.find("Z\tpid-1\tstudy-9\t\tlab-3\t"), std::string::npos) << table;
    EXPECT_EQ(table.find("dropped"), std::string::npos);
    EXPECT_EQ(RunCommand({VELTRAN_SERVER, "sessions", "demo", "--studies", studies}).out, table);
}

// SONA's completion link ends in the subject's own survey code: the link a session is sent to
// carries its value of the parameter the study names in it.
TEST_F(HttpTest, TheCompletionLinkCarriesTheSessionsOwnCode)
{
    // The study sona gets the lists of demo, so that the records of WholeRun fit it as well.
    for (const char *name : {"testitems.txt", "fillers.txt"})
        folder.Write(std::string("studies/sona/") + name,
                     folder.Read(std::string("studies/demo/") + name));
    for (const std::string &word : servertest::ScriptWords)
        folder.Write("studies/sona/" + word + ".wav", servertest::PlayableWave());
    for (const char *word : {"toip", "toing", "vegr"})
        folder.Write(std::string("studies/sona/") + word + ".wav", servertest::PlayableWave());
    // {id} marks the place in the link where the session's value of the parameter id goes. The
    // parameter has to be listed too, or its value would not be kept.
    folder.Write("studies/sona/online.json",
                 R"({"completion_url": "https://lab.example.org/credit?survey_code={id}",
                     "recruiting_parameters": ["id"]})");
    auto server = StartServer();
    // The blank and the ampersand would break the link if they were put in as they are.
    // Percent-encoded, 40 7& becomes 40%207%26 and stays one value.
    const Session s = StartSession(server->port, {{"id", "40 7&"}}, "sona");
    const std::vector<std::string> run = WholeRun(s.subject);
    json last;
    for (std::size_t i = 0; i < run.size(); ++i) {
        const auto r = Put(server->port, s, static_cast<int>(i + 1), run[i]);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << i << ": " << r->body;
        // Overwritten at each record, so after the loop it holds the answer to the one that ended
        // the run.
        last = json::parse(r->body);
    }
    const std::string link = "https://lab.example.org/credit?survey_code=40%207%26";
    EXPECT_EQ(last["completion_url"], link);
    // The state must give the finished link too, and not the pattern from online.json, so that a
    // page which lost the last answer can still ask for it.
    EXPECT_EQ(SessionState(server->port, s)["completion_url"], link);
}

// Covers what a subject's browser loads before any session exists, so none of these requests
// carries a token.
TEST_F(HttpTest, StudyFilesAndThePageAreServedAsStored)
{
    auto server = StartServer();
    auto c = Client(server->port);
    const auto items = c.Get("/api/studies/demo/files/testitems.txt");
    ASSERT_TRUE(items);
    EXPECT_EQ(items->status, 200);
    EXPECT_EQ(items->body, "toip\ttoing\tnote\t2.5\r\n");
    // %F6 is one byte of the file's name on disk. Read as UTF-8 it would be no valid character, so
    // the server has to take names as bytes.
    const auto sound = c.Get("/api/studies/demo/files/pl%F6m.wav");
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->status, 200);
    EXPECT_EQ(sound->body, "RIFF-plom");
    // The query does not change which file is served: a path that ends at the study gives the
    // page's index.html.
    const auto index = c.Get("/s/demo/?PROLIFIC_PID=x");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->body, "<!doctype html><title>veltran</title>");
    EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
    // The page is cross-origin isolated, for its exact presentation times.
    EXPECT_EQ(index->get_header_value("Cross-Origin-Opener-Policy"), "same-origin");
    EXPECT_EQ(index->get_header_value("Cross-Origin-Embedder-Policy"), "require-corp");
    const auto script = c.Get("/s/demo/veltran-web.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->body, "// the station");
    EXPECT_EQ(script->get_header_value("Cross-Origin-Embedder-Policy"), "require-corp");
    // The entry link without its slash keeps the recruiting parameters.
    const auto bare = c.Get("/s/demo?PROLIFIC_PID=abc&STUDY_ID=s");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 301);
    EXPECT_EQ(bare->get_header_value("Location"), "/s/demo/?PROLIFIC_PID=abc&STUDY_ID=s");
}

// Eight threads start ten sessions each at the same time, and the numbers they get must be 1 to
// 80, with no gap and none given twice.
TEST_F(HttpTest, ConcurrentSessionStartsGetUniqueConsecutiveNumbers)
{
    auto server = StartServer({"--sessions-per-minute", "0"});
    constexpr int Threads = 8, Each = 10;
    EXPECT_EQ(SubjectsStartedAtOnce({server->port}, Threads, Each), OneTo(Threads * Each));
}

// Six threads start sixty sessions, half on each of two processes that share a database. The
// numbers can only be 1 to 60 if they come from the database and not from a count that each
// process keeps.
TEST_F(HttpTest, TwoServerProcessesOnOnePostgresNumberTogether)
{
    std::string reason;
    const std::string database = servertest::FreshPostgresDatabase(reason);
    // A machine without a PostgreSQL to use skips the test and shows the reason; it does not fail
    // it.
    if (database.empty())
        GTEST_SKIP() << reason;
    auto first = StartServer({"--database", database, "--sessions-per-minute", "0"});
    auto second = StartServer({"--database", database, "--sessions-per-minute", "0"});
    // The secret is made once, by whichever process came first.
    EXPECT_EQ(first->secret.empty() + second->secret.empty(), 1);
    constexpr int Threads = 6, Each = 10;
    EXPECT_EQ(SubjectsStartedAtOnce({first->port, second->port}, Threads, Each),
              OneTo(Threads * Each));

    // A session started on one process takes its records on the other.
    const Session s = StartSession(first->port);
    // The session's own number is used, since sixty sessions came before it and a record with
    // another subject's number is refused.
    const auto r = Put(second->port, s, 1, Body(fixture::Error(s.subject, "blank")));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // Either process may have made the secret, so it is taken from the one that printed it. It
    // must be good for both.
    const std::string secret = first->secret.empty() ? second->secret : first->secret;
    EXPECT_EQ(Download(first->port, secret, "results.txt"), fixture::Error(s.subject, "blank"));
}

// Two stations' files appended are refused, importing nothing; renumbered only when asked, and
// the command says how.
TEST_F(HttpTest, AnImportThatWouldMergeTwoPeopleIsRefusedOrRenumberedWhenAsked)
{
    const std::string appended = fixture::Error(1, "blank") + fixture::Error(2, "blank")
        + fixture::Error(1, "non-number entered") + fixture::Error(2, "null line length");
    const std::string file = folder.Write("Appended.txt", appended);
    const auto refused = RunCommand({VELTRAN_SERVER, "import", "demo", file, "--studies", studies});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(RunCommand({VELTRAN_SERVER, "export", "demo", "--studies", studies}).out, "");

    // Numbers 1 and 2 stay with the first half. The repeats take the next free ones, 3 and 4,
    // which leaves 5 for the next session.
    const auto renumbered
        = RunCommand({VELTRAN_SERVER, "import", "demo", file, "--renumber", "--studies", studies});
    EXPECT_EQ(renumbered.status, 0);
    EXPECT_NE(
        renumbered.out.find("Renumbered: lines 3 to 3, subject 1 again, are now subject 3.\n"
                            "Renumbered: lines 4 to 4, subject 2 again, are now subject 4.\n"),
        std::string::npos)
        << renumbered.out;
    EXPECT_NE(renumbered.out.find("the next subject is number 5"), std::string::npos);
    // Only the subject numbers of the last two lines differ from the file; the order and the rest
    // of each record are kept.
    EXPECT_EQ(RunCommand({VELTRAN_SERVER, "export", "demo", "--studies", studies}).out,
              fixture::Error(1, "blank") + fixture::Error(2, "blank")
                  + fixture::Error(3, "non-number entered")
                  + fixture::Error(4, "null line length"));
}

// A results file from before the server is taken in as it is, and the first session after it gets
// the number that follows the highest one in the file.
TEST_F(HttpTest, AnImportedResultsFileIsKeptAsItIsAndNumberingGoesOn)
{
    // Subject 2 has two lines in a row. That is one person's stretch and no repeat, so nothing is
    // refused, and the next number is 3.
    const std::string earlier = fixture::Error(1, "blank") + fixture::Error(2, "blank")
        + fixture::Error(2, "non-number entered");
    const std::string file = folder.Write("Earlier.txt", earlier);
    const auto imported
        = RunCommand({VELTRAN_SERVER, "import", "demo", file, "--studies", studies});
    EXPECT_EQ(imported.status, 0);
    EXPECT_NE(imported.out.find("the next subject is number 3"), std::string::npos) << imported.out;
    // Importing the same file a second time must fail, or its records would be in the export
    // twice.
    EXPECT_NE(RunCommand({VELTRAN_SERVER, "import", "demo", file, "--studies", studies}).status, 0);

    auto server = StartServer();
    const Session s = StartSession(server->port);
    EXPECT_EQ(s.subject, 3);
    // The new record must come after the imported ones in the export, as if the old file had been
    // written on.
    Put(server->port, s, 1, Body(fixture::Error(3, "blank")));
    EXPECT_EQ(RunCommand({VELTRAN_SERVER, "export", "demo", "--studies", studies}).out,
              earlier + fixture::Error(3, "blank"));
}

// Three servers run on the same folder in turn. The first makes the secret and prints it, the
// second must still take it without printing it, and after new-secret the third must refuse the
// old one and take the new.
TEST_F(HttpTest, TheSecretIsPrintedOnceAndANewOneReplacesIt)
{
    std::string secret;
    {
        auto server = StartServer();
        secret = server->secret;
        ASSERT_EQ(secret.size(), 64u);
    }
    // Kept only as a hash.
    EXPECT_EQ(ReadFile(studies + "/veltran-server.sqlite").find(secret), std::string::npos);
    // The database is its user's alone.
    const auto perms = std::filesystem::status(studies + "/veltran-server.sqlite").permissions();
    // The mask leaves only the rights of the group and of others. None of them may remain,
    // whatever the owner's own rights are.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    {
        auto server = StartServer();
        EXPECT_EQ(server->secret, "");
        EXPECT_EQ(server->output.find(secret), std::string::npos);
        auto c = Client(server->port);
        const auto ok
            = c.Get("/api/studies/demo/results.txt", {{"Authorization", "Bearer " + secret}});
        ASSERT_TRUE(ok);
        EXPECT_EQ(ok->status, 200);
    }
    // The command runs while no server does, and the server started next has to go by the secret
    // it left in the database.
    const auto renewed = RunCommand({VELTRAN_SERVER, "new-secret", "--studies", studies});
    EXPECT_EQ(renewed.status, 0);
    auto server = StartServer();
    auto c = Client(server->port);
    const auto old
        = c.Get("/api/studies/demo/results.txt", {{"Authorization", "Bearer " + secret}});
    ASSERT_TRUE(old);
    EXPECT_EQ(old->status, 401);
    // The new secret stands on a line of its own behind two blanks. find gives the place of the
    // line end, adding 3 skips it and the blanks, and the next 64 characters are the secret.
    const std::size_t at = renewed.out.find("\n  ") + 3;
    const std::string fresh = renewed.out.substr(at, 64);
    const auto ok = c.Get("/api/studies/demo/results.txt", {{"Authorization", "Bearer " + fresh}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
}

// A page that did not get the answer to its start sends it again under the same key. It has to get
// the session already made, or the subject would hold two and a number would be lost.
TEST_F(HttpTest, AStartSentAgainUnderItsKeyGetsTheSameAnswer)
{
    auto server = StartServer();
    auto c = Client(server->port);
    // Gives the status and the body as one text, such as 201, a blank and the JSON. Whole answers
    // can then be compared at once, and substr(4) cuts the status off where the JSON is needed.
    const auto start = [&](const std::string &key) {
        httplib::Headers headers;
        if (!key.empty())
            headers.emplace("Idempotency-Key", key);
        const auto r = c.Post("/api/studies/demo/sessions", headers,
                              R"({"parameters": {"PROLIFIC_PID": "p1"}})", "application/json");
        return r ? std::to_string(r->status) + " " + r->body : std::string("no answer");
    };
    const std::string key = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    const std::string first = start(key);
    ASSERT_EQ(first.substr(0, 4), "201 ");
    // Equal texts mean the same session id, the same token and the same subject number.
    EXPECT_EQ(start(key), first);
    const json answer = json::parse(first.substr(4));
    EXPECT_EQ(answer["subject"], 1);
    // The session works with the token of either answer, and no number was skipped.
    const Session s {answer["session"], answer["token"], 1};
    EXPECT_EQ(Put(server->port, s, 1, Body(fixture::Error(1, "blank")))->status, 200);
    // An empty key sends no header at all, so this is a start of its own even though the
    // parameters are the same as before.
    EXPECT_EQ(json::parse(start("").substr(4))["subject"], 2);
    // A different key of the right length starts a third session, while the one of five letters on
    // the next line is refused and starts none.
    EXPECT_EQ(json::parse(start(std::string(32, 'b')).substr(4))["subject"], 3);
    EXPECT_EQ(start("short").substr(0, 4), "400 ");
    const std::string table = Download(server->port, server->secret, "sessions.tsv");
    // The header and three sessions make four line ends. Neither the repeated start nor the
    // refused one has added a row.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 4) << table;
}

// Follows a sign-in to its end: the secret gives a token and a CSRF token, the token is good as a
// bearer token or as a cookie, and after the sign-out it is good as neither.
TEST_F(HttpTest, TheExperimenterSignsInOnceAndUsesTheTokenOrTheCookie)
{
    // Only behind a proxy does the server heed X-Forwarded-Proto, which the check of the Secure
    // cookie below depends on.
    auto server = StartServer({"--behind-proxy"});
    auto c = Client(server->port);
    const auto signIn = [&](const httplib::Headers &headers) {
        return c.Post("/api/experimenter/sign-in", headers, "", "application/json");
    };
    // The made-up secret has the length of a real one, so the request is well formed and wrong in
    // its value alone.
    EXPECT_EQ(signIn({{"Authorization", "Bearer " + std::string(64, 'e')}})->status, 401);
    EXPECT_EQ(signIn({})->status, 401);
    const auto plain = signIn({{"Authorization", "Bearer " + server->secret}});
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->status, 200) << plain->body;
    const json given = json::parse(plain->body);
    const std::string token = given["token"], csrf = given["csrf"];
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(csrf.size(), 64u);
    // Twelve hours are 43200 seconds, the same time that the cookie gets as its Max-Age.
    EXPECT_EQ(given["expires_in"], 12 * 3600);
    // The request came over plain HTTP, so the cookie must lack Secure, or the browser would not
    // send it back. HttpOnly hides it from scripts, and Path=/api/ has it sent with API requests
    // only.
    EXPECT_EQ(plain->get_header_value("Set-Cookie"),
              "veltran_experimenter=" + token
                  + "; Path=/api/; Max-Age=43200; HttpOnly; SameSite=Strict");
    // Behind TLS the cookie goes over TLS only.
    const auto tls
        = signIn({{"Authorization", "Bearer " + server->secret}, {"X-Forwarded-Proto", "https"}});
    ASSERT_TRUE(tls);
    EXPECT_NE(tls->get_header_value("Set-Cookie").find("; SameSite=Strict; Secure"),
              std::string::npos);
    // A sign-in's token is no secret to sign in with.
    EXPECT_EQ(signIn({{"Authorization", "Bearer " + token}})->status, 401);

    const std::string cookie = "veltran_experimenter=" + token;
    const std::string before = Download(server->port, server->secret, "results.txt");
    EXPECT_EQ(Download(server->port, token, "results.txt"), before);
    // Another cookie comes first, so the server has to find its own by name in the list.
    const auto byCookie = c.Get("/api/studies/demo/sessions.tsv", {{"Cookie", "a=b; " + cookie}});
    ASSERT_TRUE(byCookie);
    EXPECT_EQ(byCookie->status, 200);
    // A change by cookie needs the CSRF token: a page of another site cannot make one.
    const auto signOut = [&](const httplib::Headers &headers) {
        return c.Post("/api/experimenter/sign-out", headers, "", "application/json")->status;
    };
    // The cookie proves who is asking, so the missing CSRF token gives 403. A CSRF token of the
    // right length but the wrong value gives the same, and a request without any credential gives
    // 401.
    EXPECT_EQ(signOut({{"Cookie", cookie}}), 403);
    EXPECT_EQ(signOut({{"Cookie", cookie}, {"X-CSRF-Token", std::string(64, '0')}}), 403);
    EXPECT_EQ(signOut({}), 401);
    EXPECT_EQ(signOut({{"Cookie", cookie}, {"X-CSRF-Token", csrf}}), 200);
    // The sign-out has to end the token on the server. Clearing the browser's cookie alone would
    // leave a copy of the token working, so it is tried both as a bearer token and as a cookie.
    EXPECT_EQ(
        c.Get("/api/studies/demo/results.txt", {{"Authorization", "Bearer " + token}})->status,
        401);
    EXPECT_EQ(c.Get("/api/studies/demo/results.txt", {{"Cookie", cookie}})->status, 401);
    // The other sign-in, by its token, ends without a CSRF token.
    const std::string other = json::parse(tls->body)["token"];
    // A browser adds a cookie to a request by itself but never a bearer token, so a request that
    // carries one was made on purpose and needs no further proof.
    EXPECT_EQ(signOut({{"Authorization", "Bearer " + other}}), 200);
    EXPECT_EQ(signOut({{"Authorization", "Bearer " + other}}), 401);
}

// Five wrong secrets from one address are answered 401 and the sixth 429. The pause holds for that
// address alone.
TEST_F(HttpTest, WrongSecretsArePausedPerAddress)
{
    auto server = StartServer({"--behind-proxy"});
    auto c = Client(server->port);
    // Behind a proxy the address is taken from X-Forwarded-For, so this one client can speak for
    // several addresses.
    const auto results = [&](const char *address, const std::string &secret) {
        return c.Get("/api/studies/demo/results.txt",
                     {{"Authorization", "Bearer " + secret}, {"X-Forwarded-For", address}});
    };
    std::vector<int> statuses;
    for (int i = 0; i < 6; ++i)
        statuses.push_back(results("192.0.2.1", std::string(64, 'f'))->status);
    EXPECT_EQ(statuses, (std::vector<int> {401, 401, 401, 401, 401, 429}));
    // Even the right secret gets 429 during the pause. Were it let through, the answers would
    // still tell a right guess from a wrong one.
    const auto paused = results("192.0.2.1", server->secret);
    EXPECT_EQ(paused->status, 429);
    EXPECT_EQ(paused->get_header_value("Retry-After"), "1");
    EXPECT_NE(json::parse(paused->body)["error"].get<std::string>().find("too many wrong secrets"),
              std::string::npos);
    // The count belongs to an address, so someone else's wrong tries do not lock out the
    // experimenter at another one.
    EXPECT_EQ(results("192.0.2.2", server->secret)->status, 200);
}

// Two servers are tried. The first has no proxy in front and must not heed the addresses told to
// it; the second has one and must count by them.
TEST_F(HttpTest, SessionStartsAreLimitedPerAddress)
{
    {
        auto server = StartServer({"--sessions-per-minute", "2"});
        auto c = Client(server->port);
        std::vector<int> statuses;
        for (int i = 0; i < 3; ++i) {
            // Without --behind-proxy the header is not believed.
            const auto r = c.Post("/api/studies/demo/sessions",
                                  {{"X-Forwarded-For", "10.0.0." + std::to_string(i)}}, "{}",
                                  "application/json");
            statuses.push_back(r ? r->status : 0);
        }
        EXPECT_EQ(statuses, (std::vector<int> {201, 201, 429}));
    }
    auto server = StartServer({"--sessions-per-minute", "1", "--behind-proxy"});
    auto c = Client(server->port);
    std::vector<int> statuses;
    for (const char *address : {"10.0.0.1", "10.0.0.2", "10.0.0.1", "192.0.2.9, 10.0.0.2"}) {
        const auto r = c.Post("/api/studies/demo/sessions", {{"X-Forwarded-For", address}}, "{}",
                              "application/json");
        statuses.push_back(r ? r->status : 0);
    }
    EXPECT_EQ(statuses, (std::vector<int> {201, 201, 429, 429}));
}

// What the page does around the experiment: the study's settings for it and its consent form as
// a page that runs nothing, the subjects who could not take part counted by what kept them out,
// the browser's facts kept with the session and shown at the end of the sessions table.
TEST_F(HttpTest, WhatComesAroundTheRunIsCountedAndKeptBesideTheSession)
{
    // Written before the server starts, in place of the fixture's settings. It leaves out
    // sound_check, fullscreen and headphone_pass, so that the answer to setup shows what the
    // server puts in for them.
    folder.Write("studies/demo/online.json",
                 R"({"completion_url": "https://app.example.org/complete?cc=C0DE",
                     "headphone_screen": "antiphase", "headphone_trials": 4,
                     "screen_out_url": "https://app.example.org/complete?cc=OUT"})");
    // The form contains a script on purpose. It has to be served as stored, so what keeps the
    // script from running is the policy sent with it and no change of the text.
    const std::string consent = "<p>I agree.</p><script>parent.agreed = true;</script>";
    folder.Write("studies/demo/consent.html", consent);
    auto server = StartServer();
    auto c = Client(server->port);

    const auto setup = c.Get("/api/studies/demo/setup");
    ASSERT_TRUE(setup && setup->status == 200);
    // The whole object is compared, so settings not meant for the page would show up as extra
    // keys. The number of trials to pass was not given and comes out as all four.
    EXPECT_EQ(json::parse(setup->body),
              json::parse(R"({"consent": true, "sound_check": true, "fullscreen": false,
                              "headphone_screen": "antiphase", "headphone_trials": 4,
                              "headphone_pass": 4})"));
    EXPECT_EQ(setup->body.find("OUT"), std::string::npos)
        << "the screen-out link is told only once failed";
    const auto form = c.Get("/api/studies/demo/consent.html");
    ASSERT_TRUE(form && form->status == 200);
    EXPECT_EQ(form->body, consent);
    const std::string policy = form->get_header_value("Content-Security-Policy");
    for (const char *part : {"sandbox", "default-src 'none'", "frame-ancestors 'self'"})
        EXPECT_NE(policy.find(part), std::string::npos) << policy;
    // Scripts fall under default-src 'none' only as long as no script-src takes its place, so
    // there must be none in the policy.
    EXPECT_EQ(policy.find("script-src"), std::string::npos) << policy;

    // The five that are taken add up to one pointer, two window, one audio and one keyboard, which
    // the summary below has to show. The others must count nothing; screened_out is not a
    // requirement here, as it has a request of its own.
    const struct
    {
        std::string body;
        int status;
    } counts[] = {
        {R"({"requirement": "pointer"})", 200},
        {R"({"requirement": "window"})", 200},
        {R"({"requirement": "window"})", 200},
        {R"({"requirement": "audio"})", 200},
        {R"({"requirement": "keyboard"})", 200},
        {R"({"requirement": "screened_out"})", 400},
        {R"({"requirement": "touch"})", 400},
        {R"({"requirement": 1})", 400},
        {"requirement=pointer", 400},
    };
    for (const auto &count : counts) {
        const auto r = c.Post("/api/studies/demo/unmet", count.body, "application/json");
        EXPECT_TRUE(r && r->status == count.status) << count.body << (r ? r->body : "");
    }
    // The body is the first of the good ones, so the 404 can only be for the study.
    EXPECT_EQ(c.Post("/api/studies/nosuch/unmet", counts[0].body, "application/json")->status, 404);
    // Counts one subject as screened out and answers with the link that setup kept back.
    const auto out = c.Post("/api/studies/demo/screened-out", "{}", "application/json");
    ASSERT_TRUE(out && out->status == 200);
    EXPECT_EQ(json::parse(out->body)["screen_out_url"], "https://app.example.org/complete?cc=OUT");

    // What the page knows beforehand goes along with the start. What it learns during the run is
    // posted to the session afterwards, and the table has to show both in one row.
    const auto started
        = c.Post("/api/studies/demo/sessions",
                 R"({"parameters": {}, "facts": {"user_agent": "Test/1.0", "screen": [1920, 1080],
            "window": [1600, 1000], "pixel_ratio": 1, "consent_before_start": 0,
            "sound_check": {"screen": "antiphase", "right": 4, "trials": 4}}})",
                 "application/json");
    ASSERT_TRUE(started && started->status == 201) << (started ? started->body : "");
    const json session = json::parse(started->body);
    // A fact of the wrong type refuses the start as a whole, which is why the summary still has
    // one session.
    EXPECT_EQ(
        c.Post("/api/studies/demo/sessions", R"({"facts": {"screen": "big"}})", "application/json")
            ->status,
        400);
    const std::string factsPath
        = "/api/sessions/" + session["session"].get<std::string>() + "/facts";
    const std::string later = R"({"fullscreen": true, "fullscreen_exits": 1, "focus_losses": 2,
                                  "output_latency": 0.025})";
    const httplib::Headers own {{"Authorization", "Bearer " + session["token"].get<std::string>()}};
    // Facts need the session's own token: none at all and a wrong one are both refused. With the
    // right token a value of the wrong type is still refused.
    EXPECT_EQ(c.Post(factsPath, later, "application/json")->status, 401);
    EXPECT_EQ(c.Post(factsPath, {{"Authorization", "Bearer " + std::string(64, '0')}}, later,
                     "application/json")
                  ->status,
              401);
    EXPECT_EQ(c.Post(factsPath, own, R"({"focus_losses": "many"})", "application/json")->status,
              400);
    EXPECT_EQ(c.Post(factsPath, own, later, "application/json")->status, 200);

    EXPECT_EQ(c.Get("/api/studies/demo/summary")->status, 401);
    const json summary = json::parse(Download(server->port, server->secret, "summary"));
    // Compared as a whole object, so a count kept for a refused requirement such as touch would
    // show as an extra key.
    EXPECT_EQ(summary, json::parse(R"({"study": "demo", "sessions": 1, "screened_out": 1,
        "unmet": {"pointer": 1, "window": 2, "audio": 1, "keyboard": 1}})"));
    const std::string table = Download(server->port, server->secret, "sessions.tsv");
    // In the order of the header: the sound check, full screen, one exit from it, two focus
    // losses, the user agent, both sizes, the pixel ratio and the output latency. The base latency
    // was never sent, so its column is empty.
    EXPECT_NE(
        table.find(
            "\tantiphase 4 of 4 right\tyes\t1\t2\tTest/1.0\t1920x1080\t1600x1000\t1\t0.025\t\n"),
        std::string::npos)
        << table;
    // No record was uploaded. What is kept beside a session must not find its way into the
    // results.
    EXPECT_EQ(Download(server->port, server->secret, "results.txt"), "");

    // Without the form the study shows none.
    std::filesystem::remove(studies + "/demo/consent.html");
    // The form was removed under the running server, which has to notice without a restart: setup
    // says there is none and the form itself is 404.
    EXPECT_EQ(json::parse(c.Get("/api/studies/demo/setup")->body)["consent"], false);
    EXPECT_EQ(c.Get("/api/studies/demo/consent.html")->status, 404);
}

// The two kinds of count share one limit for each address, and session starts have another. With a
// limit of two the third count is refused, and both starts after it still go through.
TEST_F(HttpTest, CountsAreLimitedPerAddressApartFromSessionStarts)
{
    auto server = StartServer({"--sessions-per-minute", "2"});
    auto c = Client(server->port);
    std::vector<int> statuses;
    // The same body goes to all three paths. A session start takes it too, although it names no
    // parameters.
    for (const char *path : {"unmet", "screened-out", "unmet", "sessions", "sessions"}) {
        const auto r = c.Post(std::string("/api/studies/demo/") + path,
                              R"({"requirement": "audio"})", "application/json");
        statuses.push_back(r ? r->status : 0);
    }
    EXPECT_EQ(statuses, (std::vector<int> {200, 200, 429, 201, 201}));
}

// A raw connection, for what a well-behaved client never sends.
class RawConnection
{
public:
    // from: the loopback address it connects from.
    explicit RawConnection(int port, const char *from = nullptr)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (from != nullptr) {
            sockaddr_in own {};
            own.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &own.sin_addr);
            if (::bind(fd_, reinterpret_cast<sockaddr *>(&own), sizeof own) != 0)
                throw std::runtime_error("cannot bind to " + std::string(from));
        }
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect");
    }
    // Closing is also how a test gives back its place among the connections the server allows to
    // an address.
    ~RawConnection() { ::close(fd_); }
    // The server may have closed the connection already. MSG_NOSIGNAL then makes the send fail
    // quietly, where a SIGPIPE would end the whole test program. The result is not looked at, as
    // the tests judge by what they receive.
    void Send(const std::string &bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // What the server sends until it closes the connection, or until the wait is over; closed
    // tells which.
    std::string Receive(std::chrono::seconds wait, bool &closed)
    {
        std::string got;
        closed = false;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        // Waits in steps of 200 ms, so the deadline is looked at even while nothing arrives.
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p {fd_, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // 0 means that the server closed the connection in good order, and a negative result
            // that it was reset or failed. Both count as closed, and what came before is still
            // returned.
            if (n <= 0) {
                closed = true;
                return got;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        // The time ran out with the connection open, so closed is still false.
        return got;
    }

    // What the server sends until it holds text, or until the wait is over.
    std::string ReceiveUntil(const std::string &text, std::chrono::seconds wait)
    {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        // The search covers all that has come so far, so a text split over two packets is found
        // too. If the connection closes or the time runs out first, the result lacks the text, and
        // a caller has to look for it again.
        while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p {fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

private:
    // Owned by this object and closed by its destructor, so a connection must not be copied. Where
    // the tests keep several in a vector they hold them by unique_ptr.
    int fd_ = -1;
};

// One client says nothing and another stops in the middle of its headers. With two threads these
// could take up the whole server, so the timeout of one second has to drop both.
TEST_F(HttpTest, ASlowClientIsDroppedAndOthersAreServedMeanwhile)
{
    auto server = StartServer({"--timeout", "1", "--threads", "2"});
    RawConnection silent(server->port);
    RawConnection halfway(server->port);
    // The blank line that ends the headers is missing, so the server cannot know that the request
    // is complete and has to wait for more.
    halfway.Send(
        "PUT /api/sessions/00000000000000000000000000000000/records/1 HTTP/1.1\r\nHost: x\r\n");
    const auto begun = std::chrono::steady_clock::now();
    bool closed = false;
    silent.Receive(std::chrono::seconds(30), closed);
    EXPECT_TRUE(closed);
    halfway.Receive(std::chrono::seconds(30), closed);
    EXPECT_TRUE(closed);
    // Far more than the timeout, so that a slow machine passes too, yet less than it would take if
    // the server let either client use up its whole wait.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(30));
    // A session start works again afterwards, and its number 1 shows that the half-sent request
    // counted for nothing.
    EXPECT_EQ(StartSession(server->port).subject, 1);
}

// Three connections from one address are allowed at once. The fourth is refused, another address
// is served meanwhile, and a closed connection makes room. Behind a proxy the limit must not
// apply.
TEST_F(HttpTest, AnAddressHoldsOnlySoManyConnectionsAtOnce)
{
    // Connection: close makes the server hang up after its answer, so Receive returns then and
    // does not wait out its two seconds.
    const std::string request
        = "GET /api/studies/demo/files/toip.wav HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    const auto answerTo = [&](RawConnection &c) {
        c.Send(request);
        bool closed = false;
        return c.Receive(std::chrono::seconds(2), closed);
    };
    {
        auto server = StartServer({"--connections-per-address", "3"});
        // Each of three answered once, so that it is surely counted, then sending a request
        // slowly: held open.
        std::vector<std::unique_ptr<RawConnection>> silent;
        for (int i = 0; i < 3; ++i) {
            silent.push_back(std::make_unique<RawConnection>(server->port));
            // This request does not ask for the connection to be closed, so it stays open after
            // the answer and keeps its place.
            silent.back()->Send("GET /api/studies/demo/files/toip.wav HTTP/1.1\r\nHost: x\r\n\r\n");
            // The text is part of the header at the start of a wave file, so finding it shows that
            // the server has taken the connection and begun to send the sound.
            ASSERT_NE(
                silent.back()->ReceiveUntil("WAVEfmt ", std::chrono::seconds(30)).find("WAVEfmt "),
                std::string::npos);
            silent.back()->Send("GET /api/studies/demo/files/toip.wav HTTP/1.1\r\n");
        }
        // Nothing is sent on the fourth connection: the refusal has to come by itself, without a
        // request to answer.
        RawConnection fourth(server->port);
        bool closed = false;
        const std::string refused = fourth.Receive(std::chrono::seconds(10), closed);
        EXPECT_TRUE(closed);
        EXPECT_EQ(refused.rfind("HTTP/1.1 429 ", 0), 0u) << refused;
        EXPECT_NE(refused.find(R"({"error":"too many connections from this address"})"),
                  std::string::npos);
        // Another address is served meanwhile.
        RawConnection other(server->port, "127.0.0.2");
        EXPECT_NE(answerTo(other).find("HTTP/1.1 200 "), std::string::npos);
        // One closed, the address may open another.
        silent.pop_back();
        std::string served;
        // The server learns of the closed connection in its own time, so a new one is tried up to
        // 50 times. Each try is closed at the end of its round and so does not hold a place
        // against the next.
        for (int attempt = 0; attempt < 50 && served.find("HTTP/1.1 200 ") == std::string::npos;
             ++attempt) {
            RawConnection again(server->port);
            served = answerTo(again);
        }
        EXPECT_NE(served.find("HTTP/1.1 200 "), std::string::npos) << served;
    }
    // Behind the proxy every connection is the proxy's: the proxy limits them.
    auto server = StartServer({"--connections-per-address", "3", "--behind-proxy"});
    std::vector<std::unique_ptr<RawConnection>> silent;
    // These three stay idle and would fill the limit of 3 if it applied, so that the fourth would
    // be refused as above.
    for (int i = 0; i < 3; ++i)
        silent.push_back(std::make_unique<RawConnection>(server->port));
    RawConnection fourth(server->port);
    EXPECT_NE(answerTo(fourth).find("HTTP/1.1 200 "), std::string::npos);
}

// One hostile request and the status it must get. Nothing it sends may be kept.
struct Hostile
{
    const char *name;
    const char *method;
    // Sent exactly as written, because Client does not encode: %2F and %2E have to reach the
    // server in this form.
    std::string path;
    // Which bearer token goes with the request. OwnAsSecret sends the same as Own and marks the
    // cases where a subject's token is tried on the experimenter's files. Wrong has the right
    // length but belongs to nobody.
    enum Credential { None, Own, OtherSessions, Wrong, Secret, OwnAsSecret } credential;
    std::string body;
    // Only refusals are listed, so each of them is 400 or more and its body is expected to give an
    // error as JSON.
    int status;
};

// Three sessions stand by: a with one record, b with none, and ended with a whole run. Each case
// has to get its status and leave a and b as they were, and in the end the results and the number
// of sessions must be the same as before.
TEST_F(HttpTest, HostileRequestsGetTheirStatusAndLeaveNothingBehind)
{
    auto server = StartServer({"--sessions-per-minute", "0"});
    // Started in this order, the sessions are subjects 1, 2 and 3, and the records made below
    // carry these numbers.
    const Session a = StartSession(server->port);
    const Session b = StartSession(server->port);
    const Session ended = StartSession(server->port);
    const std::string kept = Body(fixture::Error(1, "blank"));
    ASSERT_EQ(Put(server->port, a, 1, kept)->status, 200);
    const std::vector<std::string> run = WholeRun(3);
    // Uploads the whole run, so that the third session is over and must take nothing more.
    for (std::size_t i = 0; i < run.size(); ++i)
        ASSERT_EQ(Put(server->port, ended, static_cast<int>(i + 1), run[i])->status, 200);
    // Taken when the three sessions are ready, and compared with the same download after the last
    // case.
    const std::string before = Download(server->port, server->secret, "results.txt");

    // A case adds the record's number to this path. Number 2 is the next free one of session a, so
    // a refusal there is not for a number already used.
    const std::string records = "/api/sessions/" + a.id + "/records/";
    // A well-formed record of subject 1 with a word of the study's lists. Cases send it as it is
    // when the credential or the number is wrong, or change one thing in it.
    const std::string trial = Body(fixture::Trial(1, 2, 1, "filler", "vegr", "87.5"));
    // The status tells the kind of refusal: 404 for a path that leads to nothing a subject may
    // have, 401 for a missing or wrong credential, 400 for a body or number that is wrong in
    // itself, 413 for one too large, and 409 for a record at odds with what is already stored.
    const std::vector<Hostile> cases {
        {"traversal in a file name", "GET",
         "/api/studies/demo/files/..%2F..%2Foutside%2Fsecret.wav", Hostile::None, "", 404},
        {"dot-dot as the file name", "GET", "/api/studies/demo/files/..", Hostile::None, "", 404},
        {"encoded dot-dot", "GET", "/api/studies/demo/files/%2E%2E", Hostile::None, "", 404},
        {"traversal in the study name", "GET", "/api/studies/..%2Fstudies%2Fdemo/files/toip.wav",
         Hostile::None, "", 404},
        {"a file of the study not for subjects", "GET", "/api/studies/demo/files/notes.txt",
         Hostile::None, "", 404},
        {"the study's settings", "GET", "/api/studies/demo/files/online.json", Hostile::None, "",
         404},
        {"the database", "GET", "/api/studies/demo/files/..%2Fveltran-server.sqlite", Hostile::None,
         "", 404},
        {"a sound linked to outside", "GET", "/api/studies/demo/files/link.wav", Hostile::None, "",
         404},
        {"a study linked to outside", "GET", "/api/studies/escape/files/testitems.txt",
         Hostile::None, "", 404},
        {"a session of a linked study", "POST", "/api/studies/escape/sessions", Hostile::None, "{}",
         404},
        {"a NUL in a file name", "GET", "/api/studies/demo/files/toip.wav%00.wav", Hostile::None,
         "", 404},
        {"traversal in the page", "GET", "/s/demo/..%2F..%2Foutside%2Fsecret.wav", Hostile::None,
         "", 404},
        {"a hidden file of the page", "GET", "/s/demo/.hidden", Hostile::None, "", 404},
        {"a study name too long", "POST", "/api/studies/" + std::string(65, 'a') + "/sessions",
         Hostile::None, "{}", 404},
        {"parameters not an object", "POST", "/api/studies/demo/sessions", Hostile::None,
         R"({"parameters": [1]})", 400},
        {"a session start not JSON", "POST", "/api/studies/demo/sessions", Hostile::None, "{", 400},
        {"a parameter not text", "POST", "/api/studies/demo/sessions", Hostile::None,
         R"({"parameters": {"PROLIFIC_PID": 5}})", 400},
        {"a parameter too long", "POST", "/api/studies/demo/sessions", Hostile::None,
         R"({"parameters": {"PROLIFIC_PID": ")" + std::string(300, 'x') + "\"}}", 400},
        {"a parameter holding a NUL", "POST", "/api/studies/demo/sessions", Hostile::None,
         R"({"parameters": {"PROLIFIC_PID": "p\u0000"}})", 400},
        {"a parameter holding a line end", "POST", "/api/studies/demo/sessions", Hostile::None,
         R"({"parameters": {"LAB_ID": "a\nb"}})", 400},
        {"a parameter holding DEL", "POST", "/api/studies/demo/sessions", Hostile::None,
         R"({"parameters": {"STUDY_ID": "\u007f"}})", 400},
        {"a record without a token", "PUT", records + "2", Hostile::None, trial, 401},
        {"a record with a wrong token", "PUT", records + "2", Hostile::Wrong, trial, 401},
        {"a record with another session's token", "PUT", records + "2", Hostile::OtherSessions,
         trial, 401},
        {"the state with another session's token", "GET", "/api/sessions/" + a.id,
         Hostile::OtherSessions, "", 401},
        {"a record to no session", "PUT",
         "/api/sessions/0123456789abcdef0123456789abcdef/records/1", Hostile::Own, trial, 404},
        {"a record with the experimenter's secret", "PUT", records + "2", Hostile::Secret, trial,
         401},
        {"a record under number 0", "PUT", records + "0", Hostile::Own, trial, 400},
        {"a record under a number too large", "PUT", records + "999999999", Hostile::Own, trial,
         400},
        {"a record of another subject", "PUT", records + "2", Hostile::Own,
         Body(fixture::Error(2, "blank")), 400},
        {"a record out of the layouts", "PUT", records + "2", Hostile::Own,
         trial.substr(0, trial.rfind('\t')), 400},
        {"two records in one", "PUT", records + "2", Hostile::Own, trial + "\r\n" + trial, 400},
        {"an undefined byte", "PUT", records + "2", Hostile::Own,
         Body(fixture::Trial(1, 2, 1, "filler", "ve\x90gr", "1")), 400},
        {"a NUL inside a field", "PUT", records + "2", Hostile::Own,
         Body(fixture::Trial(1, 2, 1, "filler", std::string("ve\0gr", 5), "1")), 400},
        {"a number no station writes", "PUT", records + "2", Hostile::Own,
         Body(fixture::Trial(1, 2, 1, "filler", "vegr", " 1e308")), 400},
        {"a word not of the study's lists", "PUT", records + "2", Hostile::Own,
         Body(fixture::Trial(1, 2, 1, "filler", "gorp", "1")), 400},
        {"a record too large", "PUT", records + "2", Hostile::Own, trial + std::string(5000, 'a'),
         413},
        {"a body far too large", "PUT", records + "2", Hostile::Own, std::string(200 * 1024, 'a'),
         413},
        {"another record under a used number", "PUT", records + "1", Hostile::Own,
         Body(fixture::Error(1, "non-number entered")), 409},
        {"a record after the end", "PUT",
         "/api/sessions/" + ended.id + "/records/" + std::to_string(run.size() + 1), Hostile::Own,
         Body(fixture::Error(3, "blank")), 409},
        {"a second end", "PUT",
         "/api/sessions/" + ended.id + "/records/" + std::to_string(run.size() + 1), Hostile::Own,
         Body(fixture::Trial(3, 2, 1, "filler", "vegr", "1")), 409},
        {"results without the secret", "GET", "/api/studies/demo/results.txt", Hostile::None, "",
         401},
        {"results with a wrong secret", "GET", "/api/studies/demo/results.txt", Hostile::Wrong, "",
         401},
        {"results with a subject's token", "GET", "/api/studies/demo/results.txt",
         Hostile::OwnAsSecret, "", 401},
        {"sessions with a subject's token", "GET", "/api/studies/demo/sessions.tsv",
         Hostile::OwnAsSecret, "", 401},
    };
    for (const Hostile &h : cases) {
        SCOPED_TRACE(h.name);
        httplib::Headers headers;
        // A case whose path names the ended session gets that session's token as its own; all
        // others get the token of a.
        const Session &own = h.path.find(ended.id) != std::string::npos ? ended : a;
        switch (h.credential) {
        case Hostile::None:
            break;
        case Hostile::Own:
        case Hostile::OwnAsSecret:
            headers.emplace("Authorization", "Bearer " + own.token);
            break;
        case Hostile::OtherSessions:
            headers.emplace("Authorization", "Bearer " + b.token);
            break;
        case Hostile::Wrong:
            headers.emplace("Authorization", "Bearer " + std::string(64, 'f'));
            break;
        case Hostile::Secret:
            headers.emplace("Authorization", "Bearer " + server->secret);
            break;
        }
        // A new client for each case, so that a connection the server closed after one refusal
        // does not spoil the next.
        auto c = Client(server->port);
        const std::string method = h.method;
        // The table has only GET, POST and PUT, so whatever is not one of the first two goes out
        // as PUT.
        const auto r = method == "GET" ? c.Get(h.path, headers)
            : method == "POST"         ? c.Post(h.path, headers, h.body, "application/json")
                                       : c.Put(h.path, headers, h.body, "text/plain");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, h.status) << r->body;
        // Every refusal says why, as JSON.
        if (r->status >= 400) {
            // With false as its last argument parse does not throw on text that is no JSON but
            // gives a discarded value. contains is false for that, and the check fails as it
            // should.
            EXPECT_TRUE(json::parse(r->body, nullptr, false).contains("error")) << r->body;
        }
        // json({1}) is a list that holds the number 1, that of the one record session a has. It is
        // looked at after each case, so a record that slipped in is blamed on the right one.
        EXPECT_EQ(SessionState(server->port, a)["stored"], json({1}));
        EXPECT_EQ(SessionState(server->port, b)["stored"], json::array());
    }
    EXPECT_EQ(Download(server->port, server->secret, "results.txt"), before);
    // Only the three sessions above were started.
    const std::string table = Download(server->port, server->secret, "sessions.tsv");
    // The header and three sessions make four lines.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 4);
}

// The request is proper apart from one header of 20000 letters. The server may answer with a 4xx
// or just hang up, but it must not send the file.
TEST_F(HttpTest, OversizedHeadersAreRefused)
{
    auto server = StartServer();
    RawConnection c(server->port);
    c.Send("GET /api/studies/demo/files/toip.wav HTTP/1.1\r\nHost: x\r\nX-Padding: "
           + std::string(20000, 'a') + "\r\n\r\n");
    bool closed = false;
    const std::string answer = c.Receive(std::chrono::seconds(30), closed);
    // A wave file begins with RIFF, so the text would be there if the sound had been sent.
    EXPECT_EQ(answer.find("RIFF"), std::string::npos);
    EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 4", 0) == 0) << answer;
}

// A proxy and the server might each believe another of the two lengths and disagree on where the
// request ends; the rest would then count as a request of its own. Such a request has to be
// refused and the connection closed.
TEST_F(HttpTest, TwoLengthsOrALengthAndAnEncodingAreRefusedAndTheConnectionClosed)
{
    auto server = StartServer();
    const std::string body = R"({"parameters": {}})";
    // A complete session start. If the server went on reading after its refusal, this would start
    // a session and be seen in the table at the end.
    const std::string next
        = "POST /api/studies/demo/sessions HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}";
    // The body as a chunked transfer encoding sends it: one chunk, then the last.
    std::ostringstream size;
    // A chunk gives its size in hexadecimal: the body here has 18 bytes, so the chunk begins with
    // 12.
    size << std::hex << body.size();
    const std::string chunked = size.str() + "\r\n" + body + "\r\n0\r\n\r\n";
    // Two cases write a header's name in small letters, because such names are the same in any
    // case. Two lengths are refused even if they agree.
    const struct
    {
        const char *name;
        std::string headers;
        std::string body;
        const char *error;
    } cases[] {
        {"two lengths that differ",
         "Content-Length: 2\r\nContent-Length: " + std::to_string(body.size()) + "\r\n", body,
         "two Content-Length headers"},
        {"the same length twice",
         "Content-Length: " + std::to_string(body.size())
             + "\r\ncontent-length: " + std::to_string(body.size()) + "\r\n",
         body, "two Content-Length headers"},
        {"a length and a chunked body",
         "Content-Length: " + std::to_string(chunked.size()) + "\r\nTransfer-Encoding: chunked\r\n",
         chunked, "a Content-Length and a Transfer-Encoding header"},
        {"a chunked body and a length after it",
         "Transfer-Encoding: chunked\r\ncontent-length: 2\r\n", chunked,
         "a Content-Length and a Transfer-Encoding header"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(server->port);
        // A second request follows in the same packet: it must not be taken either.
        connection.Send("POST /api/studies/demo/sessions HTTP/1.1\r\nHost: x\r\n" + c.headers
                        + "\r\n" + c.body + next);
        bool closed = false;
        const std::string answer = connection.Receive(std::chrono::seconds(10), closed);
        EXPECT_TRUE(closed);
        EXPECT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << answer;
        EXPECT_NE(answer.find("{\"error\":\"" + std::string(c.error) + "\"}"), std::string::npos)
            << answer;
        // The search starts behind the first character, so it passes over the beginning of the
        // first answer. Another HTTP/1.1 would belong to an answer to the second request.
        EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << answer;
    }
    const std::string table = Download(server->port, server->secret, "sessions.tsv");
    // The table has its header line alone, so no case started a session, neither with its own body
    // nor with the request that followed it.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1) << table;
    // One length is taken as ever.
    EXPECT_EQ(StartSession(server->port).subject, 1);
}

// A POST or PUT without a length is refused at once and told how to send an empty body, not read
// until the timeout and refused with 400; a browser's empty POST names its length 0 and is taken.
TEST_F(HttpTest, ABodyWithoutALengthIsRefusedAtOnce)
{
    auto server = StartServer();
    const Session s = StartSession(server->port);
    // Neither head names a length or a transfer encoding. The sign-in carries the right secret, so
    // only the length can be the reason to refuse it, and the record without a token has to be
    // told of the length as well.
    const struct
    {
        const char *name;
        std::string head;
    } cases[] {
        {"the experimenter's sign-in as curl -X POST sends it",
         "POST /api/experimenter/sign-in HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer "
             + server->secret + "\r\n\r\n"},
        {"a record", "PUT /api/sessions/" + s.id + "/records/1 HTTP/1.1\r\nHost: x\r\n\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(server->port);
        connection.Send(c.head);
        bool closed = false;
        // Read until the end of its body, the request would be refused with 400.
        const std::string answer = connection.Receive(std::chrono::seconds(30), closed);
        EXPECT_TRUE(closed);
        EXPECT_EQ(answer.rfind("HTTP/1.1 411 ", 0), 0u) << answer;
        // The answer tells what to do about it, as curl -X POST without any data sends no length.
        EXPECT_NE(answer.find("0 for an empty body (curl --data '')"), std::string::npos) << answer;
    }
    RawConnection connection(server->port);
    // The same sign-in with a length of 0 is taken. Connection: close lets Receive end as soon as
    // the answer is there.
    connection.Send("POST /api/experimenter/sign-in HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer "
                    + server->secret + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    bool closed = false;
    const std::string answer = connection.Receive(std::chrono::seconds(30), closed);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
    EXPECT_NE(answer.find("\"token\""), std::string::npos) << answer;
}

// Five requests are made and the log is read after the server has gone. Each must have one line,
// with the address the proxy told where there was one, and without the query.
TEST_F(HttpTest, EveryRequestIsLoggedOnALineOfItsOwn)
{
    const std::string log = folder.path + "/access.log";
    {
        auto server = StartServer({"--access-log", log, "--behind-proxy"});
        auto c = Client(server->port);
        c.Get("/api/studies/demo/files/toip.wav?x=1");
        // Only this request names a forwarded address. The others come without one and are logged
        // under the address of the connection.
        c.Get("/api/studies/demo/files/nothing.wav", {{"X-Forwarded-For", "192.0.2.5"}});
        const Session s = StartSession(server->port);
        Put(server->port, s, 1, Body(fixture::Error(1, "blank")));
        c.Get("/healthz");
    }
    const std::string lines = ReadFile(log);
    // Each entry is the beginning of a line after its time, and the status it must have. The entry
    // for PUT stops before the session's id, which is not known at this point.
    const std::vector<std::pair<std::string, std::string>> expected {
        {"127.0.0.1 GET /api/studies/demo/files/toip.wav", "200"},
        {"192.0.2.5 GET /api/studies/demo/files/nothing.wav", "404"},
        {"127.0.0.1 POST /api/studies/demo/sessions", "201"},
        {"127.0.0.1 PUT /api/sessions/", "200"},
        {"127.0.0.1 GET /healthz", "200"},
    };
    // Each line is written once its answer is: two requests close together may come in either
    // order.
    std::vector<std::string> written;
    for (std::size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1)
        written.push_back(lines.substr(at, end - at));
    EXPECT_EQ(written.size(), expected.size()) << lines;
    // Only text that ends in a line end was split off above, so a last line cut short would be
    // missed there. This check finds it.
    EXPECT_EQ(lines.back(), '\n');
    for (const auto &[request, status] : expected) {
        SCOPED_TRACE(request);
        const auto line = std::find_if(written.begin(), written.end(), [&](const std::string &l) {
            // The time takes 24 characters and the blank after it one more, so the address begins
            // at place 25. The length is looked at first, as compare throws for a place past the
            // end of the text.
            return l.size() > 25 && l.compare(25, request.size(), request) == 0;
        });
        ASSERT_NE(line, written.end()) << lines;
        // 2026-12-21T10:02:03.045Z ADDRESS METHOD PATH STATUS 1.2 ms
        EXPECT_EQ(line->substr(10, 1) + line->substr(23, 2), "TZ ") << *line;
        EXPECT_NE(line->find(" " + status + " "), std::string::npos) << *line;
        EXPECT_EQ(line->substr(line->size() - 3), " ms") << *line;
    }
    // The first request had the query x=1, which must not be anywhere in the log.
    EXPECT_EQ(lines.find("x=1"), std::string::npos);
    // A log that cannot be written stops the start.
    EXPECT_THROW(StartServer({"--access-log", folder.path + "/no/such/folder/log"}),
                 std::runtime_error);
}

// The health request has to ask the database each time: it says 200 while the database is there
// and 503 once it is dropped from under the same running server.
TEST_F(HttpTest, HealthSaysWhetherTheDatabaseAnswers)
{
    std::string reason;
    const std::string database = servertest::FreshPostgresDatabase(reason);
    if (database.empty())
        GTEST_SKIP() << reason;
    auto server = StartServer({"--database", database});
    auto c = Client(server->port);
    const auto up = c.Get("/healthz");
    ASSERT_TRUE(up);
    EXPECT_EQ(up->status, 200);
    EXPECT_EQ(json::parse(up->body), json({{"database", "answers"}}));
    // The database gone from under the server.
    // postgresql://postgres@/NAME?host=FOLDER
    const std::size_t slash = database.find("@/") + 2, query = database.find('?');
    // The name stands between @/ and the question mark of the address. With postgres in its place
    // the same database server is reached through another database, which is needed because
    // PostgreSQL does not drop the one a connection is using.
    const std::string name = database.substr(slash, query - slash);
    const std::string admin = database.substr(0, slash) + "postgres" + database.substr(query);
    PGconn *pg = PQconnectdb(admin.c_str());
    // The server under test still holds connections to the database, which would stop an ordinary
    // drop. FORCE ends them first.
    PGresult *dropped = PQexec(pg, ("DROP DATABASE " + name + " WITH (FORCE)").c_str());
    EXPECT_EQ(PQresultStatus(dropped), PGRES_COMMAND_OK) << PQerrorMessage(pg);
    PQclear(dropped);
    PQfinish(pg);
    const auto down = c.Get("/healthz");
    ASSERT_TRUE(down);
    EXPECT_EQ(down->status, 503);
    // The server itself has to stay up and answer; only the database is gone.
    EXPECT_EQ(json::parse(down->body)["database"], "does not answer");
}

// The experimenter changes the study's lists while subjects run it: a page that started with the
// old lists goes on with them, and its records are checked against them, not refused; a session
// started after the change runs the new ones. A session's records are taken even while the study
// cannot start new sessions.
TEST_F(HttpTest, ASessionsRecordsAreCheckedAgainstTheListsItStartedWith)
{
    auto server = StartServer();
    const Session before = StartSession(server->port);
    // The same trial each time, with only the subject and the word changed, so that the word alone
    // decides whether it is taken.
    const auto trial = [](int subject, const char *word) {
        return Body(fixture::Trial(subject, 1, 1, "control stimulus", word, "150"));
    };
    // The sounds of the new words come before the list that names them, as a study whose words
    // lack a sound cannot start sessions.
    folder.Write("studies/demo/plin.wav", servertest::PlayableWave());
    folder.Write("studies/demo/pnin.wav", servertest::PlayableWave());
    folder.Write("studies/demo/testitems.txt", "plin\tpnin\tnote\t2.5\r\n");
    // The server does not look at a study's files again within this time. Waiting twice as long
    // makes sure that the next start sees the new lists.
    std::this_thread::sleep_for(server::StudyLookedAtMostEvery * 2);
    const Session after = StartSession(server->port);

    // Both words are tried in both sessions, and each is good only where the session began with
    // the list that holds it.
    const struct
    {
        const char *what;
        const Session &session;
        const char *word;
        int status;
    } cases[] {
        {"the old lists' word, in the session of the old lists", before, "toip", 200},
        {"the new lists' word, in the session of the old lists", before, "plin", 400},
        {"the old lists' word, in the session of the new lists", after, "toip", 400},
        {"the new lists' word, in the session of the new lists", after, "plin", 200},
    };
    // One count serves both sessions. The second has number 3 refused and number 4 taken as its
    // first record, so a record is kept even when lower numbers are missing.
    int seq = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = Put(server->port, c.session, ++seq, trial(c.session.subject, c.word));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
    }

    // The study's fillers gone: no session starts, the running ones go on.
    std::filesystem::remove(studies + "/demo/fillers.txt");
    std::this_thread::sleep_for(server::StudyLookedAtMostEvery * 2);
    auto c = Client(server->port);
    const auto refused = c.Post("/api/studies/demo/sessions", "{}", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 500);
    // The filler vegr stood in the file that is now gone. The older session must still know the
    // word from the lists it began with, although new sessions are refused with 500.
    const auto r = Put(server->port, before, ++seq,
                       Body(fixture::Trial(before.subject, 1, 1, "filler", "vegr", "80")));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
}

// These studies exist, but no run can be made of their lists. That is answered 500 with the
// reason, while a study that is not there is 404.
TEST_F(HttpTest, AStudyThatCannotRunStartsNoSession)
{
    // The byte 81 stands for no character in windows-1252, so a word that holds it cannot be kept
    // in a record.
    folder.Write("studies/broken/testitems.txt", "to\x81ip\ttoing\tlvog\t2.5\r\n");
    folder.Write("studies/broken/fillers.txt", "vegr\tlem\t4\r\n");
    folder.Write("studies/empty/testitems.txt", "");
    folder.Write("studies/empty/fillers.txt", "");
    auto server = StartServer();
    auto c = Client(server->port);
    for (const char *study : {"broken", "empty"}) {
        SCOPED_TRACE(study);
        const auto r
            = c.Post(std::string("/api/studies/") + study + "/sessions", "{}", "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 500);
        EXPECT_NE(json::parse(r->body)["error"].get<std::string>().find("the study cannot run"),
                  std::string::npos);
    }
    // Lists whose words or notes hold a byte no record may hold: no run of them could be kept.
    folder.Write("studies/bell/testitems.txt", "toip\ttoing\tlvog\t2.5\r\n");
    // This study is added while the server runs and must be found all the same. The bad byte is in
    // the second line, and the reason has to name the file, the line and the byte.
    folder.Write("studies/bell/fillers.txt", "vegr\tlem\t4\r\nvo\x07sh\tx\t1\r\n");
    for (const auto &[study, reason] :
         {std::pair {"broken", "testitems.txt line 1 holds the byte 0x81"},
          std::pair {"bell", "fillers.txt line 2 holds the byte 0x07"}}) {
        SCOPED_TRACE(study);
        const auto r
            = c.Post(std::string("/api/studies/") + study + "/sessions", "{}", "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 500);
        EXPECT_NE(json::parse(r->body)["error"].get<std::string>().find(reason), std::string::npos)
            << r->body;
    }
    const auto none = c.Post("/api/studies/nosuch/sessions", "{}", "application/json");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 404);
}

// The server checks every sound a run plays as the program's start-up does: a study with one
// missing or unplayable starts no session, and the experimenter is told at the server's start
// and by veltran-server check.
TEST_F(HttpTest, AStudyWithoutEverySoundItsRunsPlayStartsNoSession)
{
    folder.Write("studies/silent/testitems.txt", "blick\tbnick\tnote\t1\r\n");
    folder.Write("studies/silent/fillers.txt", "vosh\tnote\t2\r\n");
    // Each run plays these words whatever its lists are. All get a sound except kip and lem; bnick
    // of the list has none either, and lem gets a file that is no sound. That makes the three
    // words the server counts.
    for (const std::string &word : servertest::ScriptWords)
        if (word != "kip" && word != "lem")
            folder.Write("studies/silent/" + word + ".wav", servertest::PlayableWave());
    folder.Write("studies/silent/blick.wav", servertest::PlayableWave());
    folder.Write("studies/silent/vosh.wav", servertest::PlayableWave());
    folder.Write("studies/silent/lem.wav", "RIFF-lem"); // not a sound
    // bnick.wav and kip.wav are missing.

    auto server = StartServer();
    // One study that cannot run does not keep the server from starting. It says so in its output,
    // and the whole study demo is not complained of.
    EXPECT_NE(
        server->output.find("/s/silent/, which cannot start sessions: 3 words of a run have no "
                            "sound that can be played"),
        std::string::npos)
        << server->output;
    EXPECT_EQ(server->output.find("the study demo"), std::string::npos) << server->output;
    auto c = Client(server->port);
    const auto refused = c.Post("/api/studies/silent/sessions", "{}", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 500);
    const std::string why = json::parse(refused->body)["error"].get<std::string>();
    // The reason given for the start names the word by its part in the run and the file that is
    // missing, as the command does below.
    EXPECT_NE(why.find("the violating form of test item 1 \"bnick\": bnick.wav is missing"),
              std::string::npos)
        << why;

    // The command fails and lists all three words, each with its part in the run, and tells a
    // missing file from one that is not a sound.
    const auto check = RunCommand({VELTRAN_SERVER, "check", "silent", "--studies", studies});
    EXPECT_EQ(check.status, 1);
    for (const char *line :
         {"  the violating form of test item 1 \"bnick\": bnick.wav is missing\n",
          "  an anchor word of the first judgement phase \"kip\": kip.wav is "
          "missing\n",
          "  a practice word of the second judgement phase \"lem\": lem.wav is "
          "not a sound"})
        EXPECT_NE(check.out.find(line), std::string::npos) << check.out;

    // The sounds put in, the same server takes the study without a restart.
    folder.Write("studies/silent/bnick.wav", servertest::PlayableWave());
    folder.Write("studies/silent/kip.wav", servertest::PlayableWave());
    folder.Write("studies/silent/lem.wav", servertest::PlayableWave());
    const auto started = c.Post("/api/studies/silent/sessions", "{}", "application/json");
    ASSERT_TRUE(started);
    EXPECT_EQ(started->status, 201) << started->body;
    const auto fine = RunCommand({VELTRAN_SERVER, "check", "silent", "--studies", studies});
    EXPECT_EQ(fine.status, 0);
    // One test item counts for two trials, its control and its violating form, and the filler adds
    // the third.
    EXPECT_EQ(fine.out,
              "silent can run: 1 test items and 1 fillers, 3 trials in each judgement "
              "phase; every sound a run plays can be played.\n");
    EXPECT_EQ(RunCommand({VELTRAN_SERVER, "check", "nosuch", "--studies", studies}).status, 1);
}

// The experimenter's changes of a study, by the secret as a command line sends them.
httplib::Result AdminPost(int port, const std::string &secret, const std::string &path,
                          const json &body)
{
    // The paths used with this hold nothing that needs encoding, so the client keeps its own
    // setting for it, unlike the one that Client makes.
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(60, 0);
    return c.Post(path, {{"Authorization", "Bearer " + secret}}, body.dump(), "application/json");
}

// Gives what the admin page is told of all studies, asked for with the secret. A refusal marks the
// test as failed and gives null.
json Overview(int port, const std::string &secret)
{
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(60, 0);
    const auto r = c.Get("/api/admin/studies", {{"Authorization", "Bearer " + secret}});
    EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    return r && r->status == 200 ? json::parse(r->body) : json();
}

// Picks one study out of the overview by its name and gives null if it is not listed.
json StudyIn(const json &overview, const std::string &study)
{
    for (const json &s : overview["studies"])
        if (s["study"] == study)
            return s;
    return json();
}

// A start answered with its status and the reason the page is given.
std::pair<int, std::string> TryStart(int port, const json &parameters = json::object(),
                                     const std::string &key = "")
{
    // Returns a refusal where StartSession would throw, since refusals are what its callers look
    // for. Status 0 means that no answer came, and the reason is empty when the answer gives none,
    // as with 201.
    httplib::Client c("127.0.0.1", port);
    httplib::Headers headers;
    if (!key.empty())
        headers.emplace("Idempotency-Key", key);
    const auto r = c.Post("/api/studies/demo/sessions", headers,
                          json {{"parameters", parameters}}.dump(), "application/json");
    if (!r)
        return {0, "no answer"};
    // Text that is not JSON does not throw here: it has no reason in it, and the status is still
    // returned.
    const json body = json::parse(r->body, nullptr, false);
    return {r->status, body.contains("reason") ? body["reason"].get<std::string>() : ""};
}

// The limit counts subjects who have ended and not those who began. With max_subjects 1 three can
// start, and new ones are refused only after the first has finished.
TEST_F(HttpTest, AFullOrClosedStudyStartsNoSessionWhileRunningOnesFinish)
{
    folder.Write("studies/demo/online.json",
                 R"({"completion_url": "https://app.example.org/complete?cc=C0DE",
                     "max_subjects": 1})");
    auto server = StartServer({"--sessions-per-minute", "0"});
    const std::string key = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    // This is subject 1, the start under the key takes number 2, and second is subject 3. Hence
    // the runs uploaded below are those of subjects 1 and 3.
    const Session first = StartSession(server->port);
    const auto keyed = TryStart(server->port, json::object(), key);
    ASSERT_EQ(keyed.first, 201);
    const Session second = StartSession(server->port);
    const std::vector<std::string> run = WholeRun(1);
    for (std::size_t i = 0; i < run.size(); ++i)
        ASSERT_EQ(Put(server->port, first, static_cast<int>(i + 1), run[i])->status, 200);
    // One subject has ended: the study is full for new ones.
    EXPECT_EQ(TryStart(server->port), (std::pair<int, std::string> {403, "full"}));
    // A start sent again under its key still gets its session; running sessions go on to their
    // end and their records are taken.
    EXPECT_EQ(TryStart(server->port, json::object(), key).first, 201);
    // This run begins when the study is already full, and each of its records still has to be
    // taken.
    const std::vector<std::string> other = WholeRun(3);
    for (std::size_t i = 0; i < other.size(); ++i)
        ASSERT_EQ(Put(server->port, second, static_cast<int>(i + 1), other[i])->status, 200);
    const json demo = StudyIn(Overview(server->port, server->secret), "demo");
    EXPECT_EQ(demo["max_subjects"], 1);
    // Two have ended, one more than the limit, because running sessions are not cut off. The
    // session under the key has sent nothing and is still in progress.
    EXPECT_EQ(demo["subjects"]["complete"], 2);
    EXPECT_EQ(demo["subjects"]["in_progress"], 1);
    EXPECT_EQ(demo["subjects"]["screened_out"], 0);

    // Closed: online.json's state, then the admin page's, which wins until it gives way again.
    folder.Write("studies/demo/online.json", R"({"state": "closed"})");
    // The study is looked at again within half a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // The new online.json has no max_subjects, so the reason is now closed and no longer full.
    EXPECT_EQ(TryStart(server->port), (std::pair<int, std::string> {403, "closed"}));
    // The first step starts a session although online.json says closed, so the admin page's word
    // counts for more. Setting the state to online.json takes that word back, and the file's
    // closed holds again.
    const struct
    {
        const char *state;
        int status;
        std::string reason;
    } steps[] {
        {"open", 201, ""},
        {"closed", 403, "closed"},
        {"online.json", 403, "closed"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.state);
        const auto set = AdminPost(server->port, server->secret, "/api/admin/studies/demo/state",
                                   {{"state", step.state}});
        ASSERT_TRUE(set);
        EXPECT_EQ(set->status, 200) << set->body;
        // False only after the step that gives the decision back to the file. Comparing with a
        // std::string compares the letters and not two pointers.
        EXPECT_EQ(json::parse(set->body)["state_set_here"],
                  step.state != std::string("online.json"));
        EXPECT_EQ(TryStart(server->port), (std::pair<int, std::string> {step.status, step.reason}));
        EXPECT_EQ(StudyIn(Overview(server->port, server->secret), "demo")["state"],
                  step.status == 201 ? "open" : "closed");
    }
    // A state the server does not know is 400, and a good state for a study that does not exist is
    // 404.
    EXPECT_EQ(AdminPost(server->port, server->secret, "/api/admin/studies/demo/state",
                        {{"state", "paused"}})
                  ->status,
              400);
    EXPECT_EQ(AdminPost(server->port, server->secret, "/api/admin/studies/nosuch/state",
                        {{"state", "open"}})
                  ->status,
              404);
}

// A session started with the study's pilot key may begin while the study is closed. Its number
// counts down from -1, and it stays out of downloads and exports that do not ask for pilots.
TEST_F(HttpTest, ThePilotLinkNumbersApartAndItsSessionsAreExportedOnlyWhenAsked)
{
    // A second study, there to show that its pilot key is not the same as that of demo.
    folder.Write("studies/other/testitems.txt", "toip\ttoing\tnote\t2.5\r\n");
    folder.Write("studies/other/fillers.txt", "vegr\tnote\t4\r\n");
    for (const std::string &word : servertest::ScriptWords)
        folder.Write("studies/other/" + word + ".wav", servertest::PlayableWave());
    // A pilot runs before the study is opened to subjects.
    folder.Write("studies/demo/online.json", R"({"state": "closed"})");
    auto server = StartServer({"--sessions-per-minute", "0"});
    const json overview = Overview(server->port, server->secret);
    const std::string link = StudyIn(overview, "demo")["pilot_link"];
    ASSERT_EQ(link.rfind("/s/demo/?pilot=", 0), 0u) << link;
    // The link has the form /s/demo/?pilot=KEY, so the key is all that follows its equals sign.
    const std::string key = link.substr(link.find('=') + 1);
    // 128 random bits, the study's own, and the same on every look.
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(StudyIn(overview, "other")["pilot_link"].get<std::string>().find(key),
              std::string::npos);
    EXPECT_EQ(StudyIn(Overview(server->port, server->secret), "demo")["pilot_link"], link);

    // The closed study refuses an ordinary start. A key of the right length but the wrong value is
    // refused for being a bad key, and an empty one is a malformed request and not a start without
    // a key.
    EXPECT_EQ(TryStart(server->port).first, 403);
    EXPECT_EQ(TryStart(server->port, {{"pilot", std::string(32, '0')}}),
              (std::pair<int, std::string> {403, "pilot"}));
    EXPECT_EQ(TryStart(server->port, {{"pilot", ""}}).first, 400);
    const Session pilot = StartSession(server->port, {{"pilot", key}, {"PROLIFIC_PID", "me"}});
    EXPECT_EQ(pilot.subject, -1);
    // Ordinary subjects need the study open, which the pilot before did not.
    ASSERT_EQ(AdminPost(server->port, server->secret, "/api/admin/studies/demo/state",
                        {{"state", "open"}})
                  ->status,
              200);
    const Session subject = StartSession(server->port);
    // The pilot came first and yet the subject is number 1, so pilots use up no subject numbers.
    // The next pilot is -2, as they have a count of their own.
    EXPECT_EQ(subject.subject, 1);
    EXPECT_EQ(StartSession(server->port, {{"pilot", key}}).subject, -2);
    ASSERT_EQ(Put(server->port, pilot, 1, Body(fixture::Error(-1, "blank")))->status, 200);
    ASSERT_EQ(Put(server->port, subject, 1, Body(fixture::Error(1, "blank")))->status, 200);
    // A pilot's record holds the pilot's number, not a subject's.
    EXPECT_EQ(Put(server->port, pilot, 2, Body(fixture::Error(1, "blank")))->status, 400);

    EXPECT_EQ(Download(server->port, server->secret, "results.txt"), fixture::Error(1, "blank"));
    // When asked for, the pilot's records follow those of the subjects, although the pilot's was
    // uploaded first here.
    EXPECT_EQ(Download(server->port, server->secret, "results.txt?pilot=1"),
              fixture::Error(1, "blank") + fixture::Error(-1, "blank"));
    const std::string table = Download(server->port, server->secret, "sessions.tsv");
    // The header and one subject make two lines. With pilots there are four, since the second
    // pilot has its row without having sent a record.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2) << table;
    const std::string withPilots = Download(server->port, server->secret, "sessions.tsv?pilot=1");
    EXPECT_EQ(std::count(withPilots.begin(), withPilots.end(), '\n'), 4) << withPilots;
    EXPECT_NE(withPilots.find("\n-1\t" + pilot.id + "\t"), std::string::npos) << withPilots;
    EXPECT_EQ(RunCommand({VELTRAN_SERVER, "export", "demo", "--studies", studies}).out,
              fixture::Error(1, "blank"));
    EXPECT_EQ(RunCommand({VELTRAN_SERVER, "export", "demo", "--pilot", "--studies", studies}).out,
              fixture::Error(1, "blank") + fixture::Error(-1, "blank"));
    const json demo = StudyIn(Overview(server->port, server->secret), "demo");
    // Pilots are counted apart here too, so they cannot be mistaken for subjects who take part.
    EXPECT_EQ(demo["subjects"]["in_progress"], 1);
    EXPECT_EQ(demo["pilots"]["in_progress"], 2);
}

// Withdrawn by the command line or the admin page: the records and recruiting parameters are
// gone from the database's very file, the export leaves the subject out, the log says when and
// whom, and the subject's page can add nothing more.
TEST_F(HttpTest, AWithdrawnSubjectIsGoneFromTheExportAndTheirPageCanAddNothing)
{
    auto server = StartServer({"--sessions-per-minute", "0"});
    const std::string key = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    // Subject 1 starts under a key, so that the same start can be tried again after this subject
    // has been withdrawn.
    const auto keyed = TryStart(server->port, {{"PROLIFIC_PID", "pid-one"}}, key);
    ASSERT_EQ(keyed.first, 201);
    const Session two = StartSession(server->port, {{"PROLIFIC_PID", "pid-withdrawn-2"}});
    const Session three = StartSession(server->port, {{"PROLIFIC_PID", "pid-three"}});
    // The value the subject is found by. Once withdrawn it must be nowhere: not in the table, the
    // database's files or the list of withdrawals.
    const std::string unique = "pid-withdrawn-2";
    const std::vector<std::string> run = WholeRun(2);
    for (std::size_t i = 0; i < run.size(); ++i)
        ASSERT_EQ(Put(server->port, two, static_cast<int>(i + 1), run[i])->status, 200);
    ASSERT_EQ(Put(server->port, three, 1, Body(fixture::Error(3, "blank")))->status, 200);

    // The command works on the database while the server runs, and the server has to go by the
    // withdrawal from its next answer on.
    const auto withdrawn = RunCommand(
        {VELTRAN_SERVER, "withdraw", "demo", "PROLIFIC_PID=" + unique, "--studies", studies});
    EXPECT_EQ(withdrawn.status, 0);
    EXPECT_NE(withdrawn.out.find("Withdrew subject 2 of demo"), std::string::npos) << withdrawn.out;
    // Asked a second time, the command finds nobody with this value and ends with 1.
    EXPECT_EQ(RunCommand({VELTRAN_SERVER, "withdraw", "demo", "PROLIFIC_PID=" + unique, "--studies",
                          studies})
                  .status,
              1);
    // The word two is nothing the command can take for a subject, which is a wrong use of it and
    // ends with 2.
    EXPECT_EQ(RunCommand({VELTRAN_SERVER, "withdraw", "demo", "two", "--studies", studies}).status,
              2);
    EXPECT_EQ(Download(server->port, server->secret, "results.txt"), fixture::Error(3, "blank"));
    const std::string table = Download(server->port, server->secret, "sessions.tsv");
    EXPECT_EQ(table.find(unique), std::string::npos) << table;
    EXPECT_EQ(table.find(two.id), std::string::npos) << table;
    // SQLite may hold changes in its write-ahead log before they reach the main file, so both are
    // searched. ReadFile gives an empty text if there is no such log at the moment.
    for (const char *file : {"/veltran-server.sqlite", "/veltran-server.sqlite-wal"})
        EXPECT_EQ(ReadFile(studies + file).find(unique), std::string::npos) << file;

    // The withdrawn subject's page: refused for good, its start again too.
    EXPECT_EQ(Put(server->port, two, 30, Body(fixture::Error(2, "blank")))->status, 410);
    auto c = Client(server->port);
    // 410 tells the page that its session is gone for good, where 401 would mean a wrong token.
    EXPECT_EQ(c.Post("/api/sessions/" + two.id + "/heartbeat",
                     {{"Authorization", "Bearer " + two.token}}, "", "text/plain")
                  ->status,
              410);
    // The withdrawn number 2 is not given again: the next subject after 3 is 4.
    EXPECT_EQ(StartSession(server->port).subject, 4);

    // The admin page withdraws by number; the subject keyed above then cannot start again.
    const auto byPage = AdminPost(server->port, server->secret, "/api/admin/studies/demo/withdraw",
                                  {{"subject", 1}});
    ASSERT_TRUE(byPage);
    EXPECT_EQ(byPage->status, 200) << byPage->body;
    EXPECT_EQ(json::parse(byPage->body), json({{"withdrawn", {1}}}));
    EXPECT_EQ(TryStart(server->port, {{"PROLIFIC_PID", "pid-one"}}, key),
              (std::pair<int, std::string> {410, "withdrawn"}));
    // These are proper requests that match nobody: subject 1, who has just been withdrawn, a
    // number never given, and a value that no subject has.
    for (const json &body : {json {{"subject", 1}}, json {{"subject", 99}},
                             json {{"parameter", "PROLIFIC_PID"}, {"value", "nobody"}}})
        EXPECT_EQ(AdminPost(server->port, server->secret, "/api/admin/studies/demo/withdraw", body)
                      ->status,
                  404)
            << body;
    // These do not name a subject at all: an empty request, a number sent as text, the number 0
    // and an empty value.
    for (const json &body : {json::object(), json {{"subject", "1"}}, json {{"subject", 0}},
                             json {{"parameter", "PROLIFIC_PID"}, {"value", ""}}})
        EXPECT_EQ(AdminPost(server->port, server->secret, "/api/admin/studies/demo/withdraw", body)
                      ->status,
                  400)
            << body;

    const json log = StudyIn(Overview(server->port, server->secret), "demo")["withdrawals"];
    // Only the two withdrawals that found someone are logged, in the order they were made. The log
    // tells by which parameter or that it was by number, but not the value.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["subject"], 2);
    EXPECT_EQ(log[0]["how"], "PROLIFIC_PID");
    EXPECT_EQ(log[1]["subject"], 1);
    EXPECT_EQ(log[1]["how"], "subject number");
    const std::string listed
        = RunCommand({VELTRAN_SERVER, "withdrawals", "demo", "--studies", studies}).out;
    // The header and two withdrawals make three lines.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 3) << listed;
    EXPECT_NE(listed.find("Z\t2\tPROLIFIC_PID\n"), std::string::npos) << listed;
    EXPECT_EQ(listed.find(unique), std::string::npos);
}

// The heartbeat is a sign of life from a subject's page. Only the session's own token may send it:
// another session's token and even the experimenter's secret are refused.
TEST_F(HttpTest, TheHeartbeatIsTakenWithTheSessionsTokenAndShownOnTheOverview)
{
    auto server = StartServer();
    const Session a = StartSession(server->port);
    const Session b = StartSession(server->port);
    auto c = Client(server->port);
    // Sends a heartbeat for s under the token given, which may be another's, and without the
    // header if the token is empty.
    const auto beat = [&](const Session &s, const std::string &token) {
        httplib::Headers headers;
        if (!token.empty())
            headers.emplace("Authorization", "Bearer " + token);
        const auto r = c.Post("/api/sessions/" + s.id + "/heartbeat", headers, "", "text/plain");
        return r ? r->status : 0;
    };
    EXPECT_EQ(beat(a, a.token), 200);
    EXPECT_EQ(beat(a, ""), 401);
    EXPECT_EQ(beat(a, b.token), 401);
    EXPECT_EQ(beat(a, server->secret), 401);
    const json running = StudyIn(Overview(server->port, server->secret), "demo")["running"];
    ASSERT_EQ(running.size(), 2u);
    EXPECT_EQ(running[0]["subject"], 1);
    // A session shows as running from its start, before it has sent any record.
    EXPECT_EQ(running[0]["records"], 0);
    // A time in whole seconds, such as 2026-12-21T10:02:03Z, has 20 characters.
    EXPECT_EQ(running[0]["last_heard"].get<std::string>().size(), 20u);
    // Times in this form sort as text just as they do in time, so the session heard from last
    // comes first. They may be equal, as both sessions can fall into the same second.
    EXPECT_GE(running[0]["last_heard"], running[1]["last_heard"]);
}

// The files of the admin page need no sign-in. What the page shows comes from /api/admin/studies,
// which answers 401 without one.
TEST_F(HttpTest, TheExperimentersPageIsServedAsStoredAndFramedByNoOtherSite)
{
    folder.Write("admin/index.html", "<!doctype html><title>admin</title>");
    folder.Write("admin/admin.js", "// the admin page");
    folder.Write("admin/.hidden", "hidden");
    // The page has a folder of its own, given by --admin, and the server names its path when it
    // starts.
    auto server = StartServer({"--admin", folder.path + "/admin"});
    EXPECT_NE(server->output.find("/admin/"), std::string::npos) << server->output;
    auto c = Client(server->port);
    const auto index = c.Get("/admin/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    EXPECT_EQ(index->body, "<!doctype html><title>admin</title>");
    // X-Frame-Options is the older way to forbid frames and frame-ancestors the newer one, so both
    // have to be there for browsers that know only one.
    EXPECT_EQ(index->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_NE(index->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"),
              std::string::npos);
    EXPECT_EQ(c.Get("/admin/admin.js")->get_header_value("Content-Type"),
              "text/javascript; charset=utf-8");
    // The slash is needed because a relative link to admin.js is resolved against the path: under
    // /admin/ it gives /admin/admin.js, under /admin it would give /admin.js.
    EXPECT_EQ(c.Get("/admin")->get_header_value("Location"), "/admin/");
    // A hidden file, a path that leaves the folder and comes back into it, and a name that does
    // not exist all get the same answer, so it does not tell which files there are.
    for (const char *path : {"/admin/.hidden", "/admin/..%2Fadmin%2Findex.html", "/admin/nosuch"})
        EXPECT_EQ(c.Get(path)->status, 404) << path;
    // Without the sign-in the overview tells nothing.
    EXPECT_EQ(c.Get("/api/admin/studies")->status, 401);
}

} // namespace
