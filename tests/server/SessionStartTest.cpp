// The session start as the server reads it, and who may do what with a request, tried on the
// functions the handlers call.

#include "SessionStart.h"

#include "Access.h"
#include "RecordStore.h"
#include "SecretFailures.h"
#include "Secrets.h"
#include "TempFolder.h"

#include <barrier>
#include <gtest/gtest.h>
#include <thread>

using namespace server;

namespace {

// The parameter names every reading in these tests is told to keep. Their order matters as well: a
// body that gives LAB_ID before PROLIFIC_PID is expected back with PROLIFIC_PID first, and a name
// outside the list is dropped.
const std::vector<std::string> Kept {"PROLIFIC_PID", "STUDY_ID", "SESSION_ID", "LAB_ID"};

// One request body and what reading it must give. A case expects either parameters or a refusal;
// the parameters are not looked at when an error is named.
struct StartCase
{
    const char *name;
    std::string body;
    // Empty: the start is read, with these parameters.
    const char *error;
    RecruitingParameters parameters;
};

TEST(SessionStartTest, TheBodyIsReadOrRefusedSayingWhy)
{
    const std::vector<StartCase> cases {
        {"no body", "", "", {}},
        {"no parameters", "{}", "", {}},
        {"kept ones in the study's order, others dropped",
         R"({"parameters": {"LAB_ID": "l", "NOT_KEPT": "x", "PROLIFIC_PID": "p"}})",
         "",
         {{"PROLIFIC_PID", "p"}, {"LAB_ID", "l"}}},
        {"a parameter at the longest",
         R"({"parameters": {"STUDY_ID": ")" + std::string(256, 'x') + "\"}}",
         "",
         {{"STUDY_ID", std::string(256, 'x')}}},
        {"a parameter not kept may be anything", R"({"parameters": {"OTHER": [1, 2]}})", "", {}},
        {"a parameter not kept may hold control characters",
         R"({"parameters": {"OTHER": "a\u0000b"}, "PROLIFIC_PID": "p"})",
         "",
         {}},
        {"a TAB",
         R"({"parameters": {"LAB_ID": "a\tb"}})",
         "the recruiting parameter LAB_ID holds a control character",
         {}},
        {"a NUL",
         R"({"parameters": {"PROLIFIC_PID": "a\u0000"}})",
         "the recruiting parameter PROLIFIC_PID holds a control character",
         {}},
        {"a line end",
         R"({"parameters": {"STUDY_ID": "a\r\nb"}})",
         "the recruiting parameter STUDY_ID holds a control character",
         {}},
        {"0x1F", R"({"parameters": {"STUDY_ID": "\u001f"}})", "STUDY_ID holds a control", {}},
        {"DEL", R"({"parameters": {"SESSION_ID": "x\u007f"}})", "SESSION_ID holds a control", {}},
        {"not JSON", "{", "the body must be", {}},
        {"not an object", "[]", "the body must be", {}},
        {"parameters not an object", R"({"parameters": [1]})", "the body must be", {}},
        {"a parameter not text",
         R"({"parameters": {"PROLIFIC_PID": 5}})",
         "the recruiting parameter PROLIFIC_PID must be a text of at most 256 bytes",
         {}},
        {"a parameter too long",
         R"({"parameters": {"SESSION_ID": ")" + std::string(257, 'x') + "\"}}",
         "the recruiting parameter SESSION_ID must be",
         {}},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The empty second argument is a start without an idempotency key, so a refusal here can
        // come from the body alone.
        const SessionStartReading reading = ReadSessionStart(c.body, "", Kept);
        if (std::string(c.error).empty()) {
            // An assertion, not an expectation: the next line looks into the request, which is
            // absent after a refusal.
            ASSERT_TRUE(reading.request) << reading.error;
            EXPECT_EQ(reading.request->parameters, c.parameters);
        } else {
            EXPECT_FALSE(reading.request);
            EXPECT_NE(reading.error.find(c.error), std::string::npos) << reading.error;
        }
    }
}

TEST(SessionStartTest, AKeyIsTakenOnlyWhenLongAndPlain)
{
    // Keys of 32 to 128 letters, digits, hyphens and underscores are taken, and an empty one
    // stands for no key. The last three bad keys are 31 good characters and one bad, 32 in all, so
    // their length is in order and the one character must be what refuses them.
    const struct
    {
        std::string key;
        bool taken;
    } keys[] {
        {"", true},
        {std::string(32, 'a'), true},
        {"0123456789abcdefABCDEF-_0123456789", true},
        {std::string(128, 'z'), true},
        {std::string(31, 'a'), false},
        {std::string(129, 'a'), false},
        {std::string(31, 'a') + " ", false},
        {std::string(31, 'a') + "\xE9", false},
        {std::string(31, 'a') + ".", false},
    };
    for (const auto &k : keys) {
        SCOPED_TRACE(k.key);
        const SessionStartReading reading = ReadSessionStart("{}", k.key, Kept);
        EXPECT_EQ(reading.request.has_value(), k.taken) << reading.error;
        if (reading.request) {
            EXPECT_EQ(reading.request->key, k.key);
        } else {
            // The message has to name the header, which tells this refusal from one caused by the
            // body.
            EXPECT_NE(reading.error.find("Idempotency-Key"), std::string::npos);
        }
    }
}

// Follows the numbers through six starts: the keyed one gets 1 and, sent again, 1 once more; a
// plain one 2; another key 3; a pilot -1; and the last plain one 4. The repeat and the pilot
// therefore use up no subject number.
TEST(SessionStartTest, AKeyedStartGetsTheSameIdAndTokenEachTime)
{
    TempFolder folder;
    StartSecrets();
    auto store = OpenStore(folder.path + "/records.sqlite");
    // Filled by position: the parameters, the idempotency key, and the pilot's key, which is left
    // empty for a subject.
    const SessionStartRequest keyed {{}, std::string(40, 'k'), {}};
    const StartedSession first = StartStudySession(*store, "demo", 3, keyed);
    const StartedSession again = StartStudySession(*store, "demo", 3, keyed);
    // Without a key there is nothing to recognise a repeat by, so such a start opens a session of
    // its own.
    const StartedSession plain = StartStudySession(*store, "demo", 3, {});
    const StartedSession other
        = StartStudySession(*store, "demo", 3, {{}, std::string(40, 'q'), {}});
    // A pilot's start is numbered apart, below zero, and the subjects' numbering goes on.
    const StartedSession pilot = StartStudySession(*store, "demo", 3, {{}, {}, "pilot-key"});
    const StartedSession after = StartStudySession(*store, "demo", 3, {});
    EXPECT_EQ(first.id, again.id);
    // The repeat must get the very token of the first answer. A page whose first answer was lost
    // could otherwise hold a token that does not open the session.
    EXPECT_EQ(first.token, again.token);
    EXPECT_EQ(first.subject, 1);
    EXPECT_EQ(again.subject, 1);
    EXPECT_EQ(plain.subject, 2);
    EXPECT_EQ(other.subject, 3);
    EXPECT_EQ(pilot.subject, -1);
    EXPECT_TRUE(store->FindSession(pilot.id)->pilot);
    EXPECT_EQ(after.subject, 4);
    EXPECT_NE(other.token, first.token);
    // Neither id nor token tells the key.
    EXPECT_EQ(first.id.find(std::string(8, 'k')), std::string::npos);
    // The key is forty times the same letter, so a run of eight in the id or the token would show
    // that a stretch of it had been copied.
    EXPECT_EQ(first.token.find(std::string(8, 'k')), std::string::npos);
    EXPECT_EQ(first.id.size(), 32u);
    EXPECT_EQ(first.token.size(), 64u);
}

// Makes a request's sender from the two things most tests vary. The origin, host, fetch site and
// change mark keep their defaults; the test of other sites sets them afterwards.
Asker From(std::string address, std::string authorization)
{
    Asker asker;
    asker.address = std::move(address);
    asker.authorization = std::move(authorization);
    return asker;
}

// Gives each access test a store of its own with the experimenter's secret set and two sessions
// running, so that a token can be right for one session and wrong for the other.
class AccessTest : public ::testing::Test
{
protected:
    AccessTest()
    {
        StartSecrets();
        store = OpenStore(folder.path + "/records.sqlite");
        // The store gets the hash while the tests send the secret itself. The false means that a
        // secret already kept would stay; in this new store there is none, so this one is set.
        store->SetSecretHash(SecretHashOf(secret), false);
        session = StartStudySession(*store, "demo", 3, {});
        other = StartStudySession(*store, "demo", 3, {});
    }

    // Declared before the store on purpose: members are destroyed in reverse order, so the store
    // goes before the folder its database lies in.
    TempFolder folder;
    std::unique_ptr<RecordStore> store;
    // Initialised before the constructor's body runs, although it is declared after the store, so
    // the body can already hash it.
    const std::string secret = std::string(64, 'a');
    StartedSession session, other;
};

// One request and the status it must get. The session id stays empty for actions that are not
// about one session.
struct AccessCase
{
    const char *name;
    Action action;
    std::string authorization;
    std::string sessionId;
    int status;
};

TEST_F(AccessTest, EachActionIsOpenOnlyToWhoMayDoIt)
{
    // The second argument limits requests per address, as the tests with 2 show. With 0 a start is
    // still let through, so 0 does not mean that none are allowed.
    Access access(*store, 0);
    const std::string own = "Bearer " + session.token;
    // A session nobody started gives 404, while a known session with a wrong credential gives 401.
    // The two kinds of credential do not stand in for each other: the secret adds no record, and a
    // subject's token reads no results. The cases share one address and one Access, so many more
    // wrong secrets in a row would be answered 429 instead of the 401 expected here.
    const std::vector<AccessCase> cases {
        {"the page, by anyone", Action::ReadPage, "", "", 200},
        {"the health, by anyone", Action::AskHealth, "", "", 200},
        {"a session start, by anyone", Action::StartSession, "", "", 200},
        {"a record with its session's token", Action::AddRecord, own, session.id, 200},
        {"the state with its session's token", Action::ReadSession, own, session.id, 200},
        {"a record without a token", Action::AddRecord, "", session.id, 401},
        {"a record with another session's token", Action::AddRecord, "Bearer " + other.token,
         session.id, 401},
        {"a record with the secret", Action::AddRecord, "Bearer " + secret, session.id, 401},
        {"a record to no session", Action::AddRecord, own, std::string(32, '0'), 404},
        {"a token not as a bearer", Action::AddRecord, session.token, session.id, 401},
        {"results with the secret", Action::ReadResults, "Bearer " + secret, "", 200},
        {"results without it", Action::ReadResults, "", "", 401},
        {"results with a wrong one", Action::ReadResults, "Bearer " + std::string(64, 'b'), "",
         401},
        {"results with a subject's token", Action::ReadResults, own, "", 401},
        {"a count of a subject turned away, by anyone", Action::CountSubject, "", "", 200},
        {"facts with their session's token", Action::AddFacts, own, session.id, 200},
        {"facts without a token", Action::AddFacts, "", session.id, 401},
        {"facts with another session's token", Action::AddFacts, "Bearer " + other.token,
         session.id, 401},
        {"facts with the secret", Action::AddFacts, "Bearer " + secret, session.id, 401},
        {"a heartbeat with its session's token", Action::Heartbeat, own, session.id, 200},
        {"a heartbeat without it", Action::Heartbeat, "", session.id, 401},
        {"a heartbeat with another session's token", Action::Heartbeat, "Bearer " + other.token,
         session.id, 401},
        {"a study's change with the secret", Action::ChangeStudy, "Bearer " + secret, "", 200},
        {"a study's change without it", Action::ChangeStudy, "", "", 401},
        {"a study's change with a subject's token", Action::ChangeStudy, own, "", 401},
    };
    for (const AccessCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Grant grant
            = access.Authorise(From("127.0.0.1", c.authorization), c.action, c.sessionId);
        EXPECT_EQ(grant.status, c.status) << grant.error;
        // Handlers can ask Allowed() instead of comparing numbers, so it has to agree with the
        // status in both directions.
        EXPECT_EQ(grant.Allowed(), c.status == 200);
        if (c.status != 200) {
            EXPECT_FALSE(grant.error.empty());
        }
        // A subject's grant names the session its token opened, and no other.
        if (grant.Allowed() && (c.action == Action::AddRecord || c.action == Action::AddFacts)) {
            // Must hold before the next line reads the session's id. A handler that takes the
            // session from the grant thus writes to the one the token was checked against.
            ASSERT_TRUE(grant.session);
            EXPECT_EQ(grant.session->id, session.id);
        }
    }
}

// What a browser tells of the page that made a request: a change is refused when it came from a
// page of another site, whatever it carries; a command line's request tells nothing and is taken.
TEST_F(AccessTest, NoChangeIsTakenFromAPageOfAnotherSite)
{
    Access access(*store, 0);
    // The name that merely begins like the host shows that comparing beginnings is not enough. An
    // origin of "null" is what browsers send when they withhold the real one, and it counts as
    // another site. A fetch site of "none" means that the user began the request, not a page.
    // "same-site" is still refused, as it covers sibling hosts.
    const struct
    {
        const char *name;
        std::string origin, host, fetchSite;
        bool another;
    } cases[] {
        {"no Origin, no Sec-Fetch-Site (curl)", "", "study.example.org", "", false},
        {"this server's origin", "https://study.example.org", "study.example.org", "", false},
        {"the origin with its port, the proxy's Host without", "https://study.example.org:8443",
         "study.example.org", "same-origin", false},
        {"loopback with its port", "http://127.0.0.1:8080", "127.0.0.1:8080", "same-origin", false},
        {"a page of another site", "https://evil.example.net", "study.example.org", "", true},
        {"a host whose name begins as ours", "https://study.example.org.evil.net",
         "study.example.org", "", true},
        {"another site, as the browser says", "", "study.example.org", "cross-site", true},
        {"a sibling of the same site", "", "study.example.org", "same-site", true},
        {"an origin kept secret", "null", "study.example.org", "", true},
        {"typed into the address bar", "", "study.example.org", "none", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The right secret goes with every case, so a 403 below can only come from where the
        // request was made.
        Asker asker = From("127.0.0.1", "Bearer " + secret);
        asker.origin = c.origin;
        asker.host = c.host;
        asker.fetchSite = c.fetchSite;
        EXPECT_EQ(FromAnotherSite(asker), c.another);
        // The mark the check depends on: the same sender, with the same origin, is refused with it
        // set and served with it cleared.
        asker.change = true;
        EXPECT_EQ(access.Authorise(asker, Action::ChangeStudy).status, c.another ? 403 : 200);
        // Reading is no change: a page of another site cannot read the answer anyway.
        asker.change = false;
        EXPECT_EQ(access.Authorise(asker, Action::ReadResults).status, 200);
    }
}

TEST_F(AccessTest, SessionStartsAreCountedPerAddress)
{
    Access access(*store, 2);
    std::vector<int> statuses;
    for (const char *address : {"10.0.0.1", "10.0.0.1", "10.0.0.2", "10.0.0.1"})
        statuses.push_back(access.Authorise(From(address, ""), Action::StartSession).status);
    // The fourth request is the third from the first address and goes over its limit of two. The
    // request from the second address in between counts for that address alone.
    EXPECT_EQ(statuses, (std::vector<int> {200, 200, 200, 429}));
}

// Counts of subjects turned away are limited per address as session starts are, apart from them.
TEST_F(AccessTest, CountsAreLimitedPerAddressApartFromStarts)
{
    Access access(*store, 2);
    std::vector<int> statuses;
    for (const Action action :
         {Action::CountSubject, Action::CountSubject, Action::CountSubject, Action::StartSession})
        statuses.push_back(access.Authorise(From("10.0.0.1", ""), action).status);
    statuses.push_back(access.Authorise(From("10.0.0.2", ""), Action::CountSubject).status);
    // Two counts pass and the third is over the limit. The start from the same address still
    // passes because it has its own tally, and so does a count from another address.
    EXPECT_EQ(statuses, (std::vector<int> {200, 200, 429, 200, 200}));
}

TEST_F(AccessTest, WrongSecretsMakeTheirAddressWaitLongerEachTime)
{
    Access access(*store, 0);
    const auto ask = [&](const char *address, const std::string &credential) {
        return access.Authorise(From(address, "Bearer " + credential), Action::ReadResults);
    };
    const std::string wrong(64, 'b');
    // The try that uses up the free ones is itself still answered 401; the pause it sets off is
    // felt by the next request.
    for (int i = 0; i < SecretFailures::FreeTries; ++i)
        EXPECT_EQ(ask("10.0.0.1", wrong).status, 401) << i;
    // The first pause is one second, so this request and the one with the right secret have to
    // come while it lasts.
    const Grant paused = ask("10.0.0.1", wrong);
    EXPECT_EQ(paused.status, 429);
    EXPECT_EQ(paused.retryAfterSeconds, 1);
    // Paused, the address gets no check at all, the right secret included; others are not held.
    EXPECT_EQ(ask("10.0.0.1", secret).status, 429);
    // Were failures counted for the server as a whole, one address could shut the experimenter out
    // everywhere.
    EXPECT_EQ(ask("10.0.0.2", secret).status, 200);
    // A subject of the same address is served as ever.
    EXPECT_EQ(
        access.Authorise(From("10.0.0.1", "Bearer " + session.token), Action::AddRecord, session.id)
            .status,
        200);
}

// Hands the moments in as arguments, so pauses of many seconds are tried without waiting for them.
TEST(SecretFailuresTest, ThePauseDoublesAfterTheFreeTriesAndARightSecretClearsIt)
{
    using namespace std::chrono_literals;
    SecretFailures failures;
    const auto start = SecretFailures::Clock::now();
    auto now = start;
    // One failure short of the free tries, so the first failure in the loop below is the one that
    // starts a pause.
    for (int i = 0; i < SecretFailures::FreeTries - 1; ++i)
        failures.Failed("a", now);
    EXPECT_EQ(failures.Wait("a", now), 0s);
    // Each failure once the pause is over: 1 s, 2 s, 4 s, 8 s, ...
    for (const auto pause : {1s, 2s, 4s, 8s, 16s}) {
        failures.Failed("a", now);
        EXPECT_EQ(failures.Wait("a", now), pause);
        // The rest is rounded up to whole seconds: half a second before the end the answer is 1 s
        // and not 0, which would invite a request too early.
        EXPECT_EQ(failures.Wait("a", now + pause - 500ms), 1s);
        EXPECT_EQ(failures.Wait("b", now), 0s);
        // The next failure falls exactly at the end of the pause, where the wait is already 0.
        // Counted from the start, the failures come at 0, 1, 3, 7 and 15 s, and the last pause
        // ends at 31 s.
        now += pause;
        EXPECT_EQ(failures.Wait("a", now), 0s);
    }
    // Never longer than the longest pause.
    for (int i = 0; i < 20; ++i)
        failures.Failed("a", now);
    EXPECT_EQ(failures.Wait("a", now), SecretFailures::LongestPause);
    // A right secret clears the count and not just the pause: the single failure after it costs
    // nothing, though dozens came before.
    failures.Succeeded("a");
    EXPECT_EQ(failures.Wait("a", now), 0s);
    failures.Failed("a", now);
    EXPECT_EQ(failures.Wait("a", now), 0s);
    // Failures long past are forgotten.
    for (int i = 0; i < SecretFailures::FreeTries - 1; ++i)
        failures.Failed("c", start);
    // Were the earlier failures still counted, this one would be the last free try and start a
    // pause. A wait of 0 shows that the count began anew.
    failures.Failed("c", start + SecretFailures::LongestPause);
    EXPECT_EQ(failures.Wait("c", start + SecretFailures::LongestPause), 0s);
}

// Sends sixteen wrong secrets at the same moment. The sender of each is either checked, and gets
// 401, or turned away with 503 because too many checks are running.
TEST_F(AccessTest, OnlyAFewSecretChecksRunAtOnceAndTheRestAreTurnedAwayAtOnce)
{
    Access access(*store, 0);
    constexpr int Askers = 16;
    // Sized before the threads start, and each thread writes its own element, so no lock is needed
    // and no element moves.
    std::vector<int> statuses(Askers);
    // Holds the threads until the last one has arrived. Started one after another without it, they
    // might find the earlier checks already done.
    std::barrier together(Askers);
    std::vector<std::thread> threads;
    for (int i = 0; i < Askers; ++i)
        threads.emplace_back([&, i] {
            // An address for each thread keeps the pause after wrong secrets out of the test; from
            // a shared address some answers could be 429.
            const std::string address = "10.0.1." + std::to_string(i);
            together.arrive_and_wait();
            statuses[static_cast<std::size_t>(i)]
                = access
                      .Authorise(From(address, "Bearer " + std::string(64, 'b')),
                                 Action::ReadResults)
                      .status;
        });
    for (auto &t : threads)
        t.join();
    // Read after the joins, when no thread writes to the statuses any more.
    const auto checked = std::count(statuses.begin(), statuses.end(), 401);
    const auto turnedAway = std::count(statuses.begin(), statuses.end(), 503);
    EXPECT_EQ(checked + turnedAway, Askers);
    // At least, not exactly: when a check ends early, a thread that comes a little later can take
    // its place.
    EXPECT_GE(checked, Access::MostSecretChecksAtOnce);
    EXPECT_GE(turnedAway, 1);
}

} // namespace
