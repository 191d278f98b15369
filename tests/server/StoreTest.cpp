// One suite, run against both stores: SQLite in a scratch folder and PostgreSQL in a fresh
// database of the tests' own cluster.

#include "RecordStore.h"
#include "ResultsExport.h"
#include "ResultsFixture.h"
#include "ServerTestSupport.h"
#include "SessionFacts.h"
#include "TempFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <numeric>
#include <set>
#include <sqlite3.h>
#include <thread>

using namespace server;
using servertest::Body;

namespace {

// Each TEST_P below runs once for each store name given at the instantiation, on a database of its
// own. Start and Append stand in for a page: they number the sessions as they are started, so a
// test can speak of the first or second one.
class StoreTest : public ::testing::TestWithParam<std::string>
{
protected:
    // Picks the database by the parameter. When no PostgreSQL database can be had, the test is
    // skipped with the reason; the skip leaves SetUp before the store is opened, and the test's
    // body is then not run, so no test meets an empty store pointer.
    void SetUp() override
    {
        if (GetParam() == "SQLite") {
            database_ = folder_.path + "/records.sqlite";
        } else {
            std::string reason;
            database_ = servertest::FreshPostgresDatabase(reason);
            if (database_.empty())
                GTEST_SKIP() << reason;
        }
        store = OpenStore(database_);
    }

    // Opens a second store on the same database, as a second server process would.
    std::unique_ptr<RecordStore> SecondStore() { return OpenStore(database_); }

    // Starts a session and returns its subject number, which is not the session's place in the
    // test. After starts in alpha, alpha, beta and alpha, the fourth session is "s4", yet its
    // subject number is 3. Use Id() for the session and the returned value for the subject.
    std::int32_t Start(const std::string &study, std::int32_t trials = 2,
                       RecruitingParameters parameters = {}, bool pilot = false)
    {
        NewSession s;
        s.pilot = pilot;
        s.study = study;
        // Counted over all studies of the test, so the ids stay distinct when two studies have a
        // subject of the same number.
        s.id = "s" + std::to_string(++sessions_);
        s.tokenHash = "hash-" + s.id;
        s.parameters = std::move(parameters);
        s.trialCount = trials;
        s.started = "2026-12-21T10:00:00Z";
        return store->StartSession(s);
    }
    std::string Id(int n) { return "s" + std::to_string(n); }

    // Sends one line of results as the page would. The session is given by its place among the
    // starts, not by its subject number, and the moment is fixed at one minute after the start,
    // which the tests of the table and of the quiet time rely on.
    AppendResult Append(int session, std::int32_t seq, const std::string &line)
    {
        // What is stored is the line without its line end; the export puts CR LF after each body,
        // so an exported record equals the line it was made from.
        const std::string body = Body(line);
        // The fourth argument says whether the record counts towards the session's trials. It is
        // found in the text here, so a test needs only the right kind of line to bring a run
        // nearer to its end.
        return store->Append(Id(session), seq, body,
                             body.find("testing phase 2") != std::string::npos,
                             "2026-12-21T10:01:00Z");
    }

    // Declared before the store, so the store is destroyed first and the folder after it.
    TempFolder folder_;
    std::string database_;
    int sessions_ = 0;
    std::unique_ptr<RecordStore> store;
};

// The sessions table's columns of what the page told, and the cells of a session it told nothing
// of.
const std::string Facts = "\tconsented\tsound check\tfull screen\tfull screen exits\tfocus "
                          "losses\tuser agent\tscreen size\twindow size\tpixel ratio\toutput "
                          "latency\tbase latency";
// One TAB for each of the eleven headings in Facts. A column added to the sessions table has to be
// added to both, or the rows of sessions without facts no longer match.
const std::string NoFacts(11, '\t');

// A trial of the second phase, the kind that counts towards the end of the run. A session started
// with two trials ends with the second of these.
std::string Trial2(int subject, int item)
{
    return fixture::Trial(subject, 2, item, "filler", "vegr", "87.5");
}

TEST_P(StoreTest, NumbersEachStudysSubjectsFromOne)
{
    EXPECT_EQ(Start("alpha"), 1);
    EXPECT_EQ(Start("alpha"), 2);
    EXPECT_EQ(Start("beta"), 1);
    EXPECT_EQ(Start("alpha"), 3);
    // The fourth session started, and alpha's third subject: beta's start in between has not moved
    // alpha's numbering.
    const auto info = store->FindSession(Id(4));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->study, "alpha");
    EXPECT_EQ(info->subject, 3);
    EXPECT_EQ(info->tokenHash, "hash-s4");
    EXPECT_EQ(info->trialCount, 2);
    EXPECT_FALSE(info->ended);
    EXPECT_FALSE(store->FindSession("nobody"));
}

// Ninety starts from six threads over two stores must give exactly the numbers 1 to 90. A counter
// read and written in separate steps would give one number twice, and one kept in the server's
// memory would differ between the stores.
TEST_P(StoreTest, ConcurrentStartsOnTwoStoresGetUniqueConsecutiveNumbers)
{
    auto second = SecondStore();
    constexpr int Threads = 6, Each = 15;
    // One list for each thread, made before any of them runs, so they can append without a lock.
    std::vector<std::vector<std::int32_t>> numbers(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            RecordStore &s = t % 2 == 0 ? *store : *second;
            for (int i = 0; i < Each; ++i) {
                NewSession n;
                n.study = "crowd";
                n.id = "t" + std::to_string(t) + "-" + std::to_string(i);
                n.tokenHash = "h";
                n.trialCount = 1;
                n.started = "now";
                numbers[t].push_back(s.StartSession(n));
            }
        });
    for (auto &t : threads)
        t.join();
    std::vector<std::int32_t> all;
    for (const auto &n : numbers)
        all.insert(all.end(), n.begin(), n.end());
    // Which thread gets which number is left to chance, so the numbers are compared sorted.
    // Equality with 1 to 90 rules out both a double and a gap.
    std::sort(all.begin(), all.end());
    std::vector<std::int32_t> expected(Threads * Each);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(all, expected);
}

// Tries a retry in its hardest form, several at the same moment on different stores, and then
// checks that the retries have used up no number.
TEST_P(StoreTest, AStartSentAgainUnderItsKeyGetsTheSameSessionEvenAtOnce)
{
    auto second = SecondStore();
    // Makes the whole start from the study and the id, so two calls with the same arguments are
    // the same request, key included.
    const auto keyed = [](const std::string &study, const std::string &id) {
        NewSession n;
        n.study = study;
        n.id = id;
        n.tokenHash = "h-" + id;
        n.trialCount = 1;
        n.started = "now";
        n.startKey = "key-" + id;
        return n;
    };
    // Takes number 1 first, so the shared answer 2 below cannot be mistaken for the first number
    // of an untouched study.
    EXPECT_EQ(Start("alpha"), 1);
    // The same start sent by several threads on two stores at once, as retries whose first
    // answers were lost: one session, one number.
    constexpr int Threads = 6;
    std::vector<std::int32_t> numbers(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            RecordStore &s = t % 2 == 0 ? *store : *second;
            numbers[static_cast<std::size_t>(t)] = s.StartSession(keyed("alpha", "k1"));
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(numbers, std::vector<std::int32_t>(Threads, 2));
    EXPECT_EQ(store->StartSession(keyed("alpha", "k1")), 2);
    // Seven starts under one key have moved the count by one: the next subject is 3, not 9.
    EXPECT_EQ(Start("alpha"), 3);
    EXPECT_EQ(store->StartSession(keyed("alpha", "k2")), 4);
    // Two plain starts and two keys make four sessions, however often the first key was sent.
    EXPECT_EQ(store->Sessions("alpha").size(), 4u);
    EXPECT_EQ(store->FindSession("k1")->subject, 2);
    // A key's session is its study's only.
    EXPECT_THROW(store->StartSession(keyed("beta", "k1")), StartKeyTaken);
    // The refused start leaves nothing behind in beta, neither a session nor a used number, so
    // beta's first subject still gets 1.
    EXPECT_TRUE(store->Sessions("beta").empty());
    EXPECT_EQ(Start("beta"), 1);
}

TEST_P(StoreTest, ExperimenterSignInsAreKeptUntilEndedOrTheSecretIsReplaced)
{
    auto second = SecondStore();
    EXPECT_TRUE(store->SetSecretHash("first", false));
    // The three values are the hash of the sign-in's token, the hash of its CSRF token and the
    // moment it expires, in seconds.
    store->KeepExperimenterSession({"t1", "c1", 2000});
    store->KeepExperimenterSession({"t2", "c2", 2000});
    // Seen by every server process of the database.
    const auto found = second->FindExperimenterSession("t1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->csrfHash, "c1");
    EXPECT_EQ(found->expires, 2000);
    EXPECT_FALSE(store->FindExperimenterSession("t3"));
    // Ended through one store and gone for the other, so signing out on one server holds on the
    // rest. The other sign-in is left alone.
    second->EndExperimenterSession("t1");
    EXPECT_FALSE(store->FindExperimenterSession("t1"));
    EXPECT_TRUE(store->FindExperimenterSession("t2"));
    // A sign-in kept once t2 has expired forgets it.
    store->KeepExperimenterSession({"t4", "c4", 2000 + SignInSeconds});
    // No current time is passed in: it follows from the new sign-in's expiry. An expiry of 2000 +
    // SignInSeconds means a sign-in at 2000, the moment t2 runs out, and t2 is gone then. t2
    // itself, kept with an expiry of 2000, did not remove t1.
    EXPECT_FALSE(store->FindExperimenterSession("t2"));
    EXPECT_TRUE(store->FindExperimenterSession("t4"));
    // Only a replaced secret ends the sign-ins.
    EXPECT_FALSE(store->SetSecretHash("other", false));
    EXPECT_TRUE(store->FindExperimenterSession("t4"));
    // With true the new secret takes the old one's place, and sign-ins made under the old one must
    // not outlive it.
    EXPECT_TRUE(store->SetSecretHash("new", true));
    EXPECT_FALSE(store->FindExperimenterSession("t4"));
    EXPECT_EQ(store->SecretHash(), "new");
}

// A page that got no answer sends its record again, so the same bytes under the same number count
// as stored. Other bytes under that number are refused and the first ones stay; the same record is
// taken under the next free number.
TEST_P(StoreTest, ARecordSentAgainIsKeptOnceAndAnotherUnderItsNumberIsRefused)
{
    Start("alpha");
    const std::string first = fixture::Error(1, "blank");
    const std::string other = fixture::Error(1, "non-number entered");
    EXPECT_EQ(Append(1, 1, first).outcome, AppendOutcome::Stored);
    EXPECT_EQ(Append(1, 1, first).outcome, AppendOutcome::Stored);
    EXPECT_EQ(Append(1, 1, other).outcome, AppendOutcome::OtherRecordUnderSeq);
    EXPECT_EQ(Append(1, 2, other).outcome, AppendOutcome::Stored);
    EXPECT_EQ(store->StoredNumbers(Id(1)), (std::vector<std::int32_t> {1, 2}));
    EXPECT_EQ(ExportResults(*store, "alpha"), first + other);
    // No seventh session was started, so this asks for an id the store does not know.
    EXPECT_EQ(Append(7, 1, first).outcome, AppendOutcome::NoSession);
}

// The run has two trials and ends with record 3: record 1 is the first trial, record 2 is practice
// and does not count, record 3 is the second trial.
TEST_P(StoreTest, TheRunEndsWithItsLastSecondPhaseTrialAndTakesNothingAfter)
{
    Start("alpha", 2);
    EXPECT_FALSE(Append(1, 1, Trial2(1, 1)).endedRun);
    // A practice record of the second phase does not count.
    EXPECT_FALSE(Append(1, 2, fixture::Practice(1, 2, "psoop", "4")).endedRun);
    const AppendResult last = Append(1, 3, Trial2(1, 2));
    EXPECT_EQ(last.outcome, AppendOutcome::Stored);
    EXPECT_TRUE(last.endedRun);
    EXPECT_TRUE(store->FindSession(Id(1))->ended);

    // The last record sent again gets the same answer; an earlier one its own.
    EXPECT_TRUE(Append(1, 3, Trial2(1, 2)).endedRun);
    // Whether a record ended the run belongs to that record and not to the session's present
    // state. Record 1 sent again says no, although the run has ended since.
    EXPECT_FALSE(Append(1, 1, Trial2(1, 1)).endedRun);
    EXPECT_EQ(Append(1, 1, Trial2(1, 1)).outcome, AppendOutcome::Stored);
    // A second end, or anything else after the end, is refused and not kept.
    EXPECT_EQ(Append(1, 4, Trial2(1, 3)).outcome, AppendOutcome::SessionEnded);
    EXPECT_EQ(Append(1, 4, fixture::Error(1, "blank")).outcome, AppendOutcome::SessionEnded);
    // Both refused records used number 4, and neither may have left a trace under it.
    EXPECT_EQ(store->StoredNumbers(Id(1)), (std::vector<std::int32_t> {1, 2, 3}));
}

// Records may overtake each other on their way. What decides after the end is the record's number
// against that of the ending one: with the end at 3, number 2 is still taken and 4 is refused.
TEST_P(StoreTest, ARecordThatArrivesLateFromBeforeTheEndIsStillTaken)
{
    Start("alpha", 1);
    EXPECT_EQ(Append(1, 1, fixture::Error(1, "blank")).outcome, AppendOutcome::Stored);
    EXPECT_TRUE(Append(1, 3, Trial2(1, 1)).endedRun);
    EXPECT_EQ(Append(1, 2, fixture::Error(1, "non-number entered")).outcome, AppendOutcome::Stored);
    EXPECT_EQ(Append(1, 4, fixture::Error(1, "blank")).outcome, AppendOutcome::SessionEnded);
    // Record 2 came last but is exported between 1 and 3, by its number and not by its arrival.
    EXPECT_EQ(ExportResults(*store, "alpha"),
              fixture::Error(1, "blank") + fixture::Error(1, "non-number entered") + Trial2(1, 1));
}

// The third session is beta's subject 1, which is why its line carries a 1 and must not turn up
// among alpha's.
TEST_P(StoreTest, ExportHoldsEachSubjectTogetherInNumberOrderAndSendingOrder)
{
    Start("alpha");
    Start("alpha");
    Start("beta");
    // Sent interleaved, and the first subject's out of order.
    Append(2, 1, fixture::Error(2, "blank"));
    Append(1, 2, fixture::Error(1, "non-number entered"));
    Append(3, 1, fixture::Error(1, "blank"));
    Append(2, 2, fixture::Error(2, "null line length"));
    Append(1, 1, fixture::Error(1, "blank"));
    EXPECT_EQ(ExportResults(*store, "alpha"),
              fixture::Error(1, "blank") + fixture::Error(1, "non-number entered")
                  + fixture::Error(2, "blank") + fixture::Error(2, "null line length"));
    EXPECT_EQ(ExportResults(*store, "beta"), fixture::Error(1, "blank"));
    // A study nobody has started gives an empty export and no error.
    EXPECT_EQ(ExportResults(*store, "gamma"), "");
}

// Lists may be changed while sessions are running, so a session points by digest to the files it
// began with, and the store keeps those files for each digest.
TEST_P(StoreTest, ASessionKeepsTheVersionOfTheListsItStartedWith)
{
    // Starts a session under a given digest. The fillers are the same in every call, so the
    // versions differ in their test items alone.
    const auto startWith
        = [&](const std::string &id, const std::string &digest, const std::string &items) {
              NewSession s;
              s.study = "alpha";
              s.id = id;
              s.tokenHash = "hash-" + id;
              s.trialCount = 3;
              s.started = "now";
              s.listsDigest = digest;
              s.testItemsFile = items;
              s.fillersFile = "vegr\tlem\t4\r\n";
              return store->StartSession(s);
          };
    // The files' bytes as a lab's editor saves them: Windows-1252 letters and CR LF.
    const std::string first = "pl\xE9n\tpnin\tonset\t2.5\r\n";
    // Differs from the first by one letter and goes under its own digest, so the two versions can
    // be told apart when read back.
    const std::string second = "plin\tpnin\tonset\t2.5\r\n";
    startWith("a", "digest-1", first);
    startWith("b", "digest-1", first); // the same version, kept once
    startWith("c", "digest-2", second);
    startWith("d", "", ""); // no version given: the study's lists as they are

    EXPECT_EQ(store->FindSession("a")->listsDigest, "digest-1");
    EXPECT_EQ(store->FindSession("b")->listsDigest, "digest-1");
    EXPECT_EQ(store->FindSession("c")->listsDigest, "digest-2");
    EXPECT_EQ(store->FindSession("d")->listsDigest, "");
    // Read through a newly opened store, so the files come from the database and not from the
    // memory of the store that wrote them.
    const auto kept = SecondStore()->ListFiles("digest-1");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->testItems, first);
    EXPECT_EQ(kept->fillers, "vegr\tlem\t4\r\n");
    EXPECT_EQ(store->ListFiles("digest-2")->testItems, second);
    // An unknown digest gives nothing, which a caller must tell apart from files that are empty.
    EXPECT_FALSE(store->ListFiles("digest-3"));
}

TEST_P(StoreTest, RecordBytesAreKeptExactly)
{
    Start("alpha");
    std::string body = Body(fixture::Trial(1, 1, 1, "control stimulus", "x", "1"));
    // Puts in a letter that is not valid UTF-8, a NUL and the byte 0xFF. The length 8 is given
    // because a string made from the bare literal would stop at the NUL.
    body.replace(body.find("\tx\t"), 3, std::string("\tpl\xF6m\0\xFF\t", 8));
    ASSERT_EQ(store->Append(Id(1), 1, body, false, "now").outcome, AppendOutcome::Stored);
    EXPECT_EQ(ExportResults(*store, "alpha"), body + "\r\n");
    // The repeat is recognised by comparing bytes. A store that cut the body at the NUL or
    // converted its letters would take this for another record under the same number.
    EXPECT_EQ(store->Append(Id(1), 1, body, false, "now").outcome, AppendOutcome::Stored);
}

TEST_P(StoreTest, AnImportedStudyGoesOnAfterItsSubjectsAndIsSeededOnce)
{
    // Subject 3 has two lines and 12 comes before 7, so neither the last line nor the number of
    // lines gives the right place to go on from.
    const std::string imported = fixture::Error(3, "blank") + fixture::Error(3, "blank")
        + fixture::Error(12, "blank") + fixture::Error(7, "blank");
    const ImportedResults file = ReadResultsForImport(imported);
    ASSERT_EQ(file.problem, "");
    // The last line says 7, but 12 is taken: numbering goes on after 12.
    EXPECT_EQ(file.nextAfter, 12);
    ASSERT_TRUE(store->Import("alpha", file.subjects, file.nextAfter, "then"));
    // A second import is refused, so the file's records cannot end up in the study twice.
    EXPECT_FALSE(store->Import("alpha", file.subjects, file.nextAfter, "then"));
    EXPECT_EQ(Start("alpha"), 13);
    // Session 1 is the one just started, with subject number 13; imported subjects are not counted
    // by Start().
    Append(1, 1, fixture::Error(13, "blank"));
    // Ordered by subject number, so 7 comes before 12 although the file had them the other way
    // round, and the new subject follows the imported ones.
    EXPECT_EQ(ExportResults(*store, "alpha"),
              fixture::Error(3, "blank") + fixture::Error(3, "blank") + fixture::Error(7, "blank")
                  + fixture::Error(12, "blank") + fixture::Error(13, "blank"));
    // Nothing can be added to an imported subject.
    EXPECT_EQ(store->Append("imported-alpha-3", 3, Body(fixture::Error(3, "blank")), false, "now")
                  .outcome,
              AppendOutcome::NoSession);

    const auto rows = store->Sessions("alpha");
    // Three imported subjects and the one started here. Subject 3's two lines make one row with
    // two records.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[0].imported);
    EXPECT_EQ(rows[0].records, 2);
    EXPECT_FALSE(rows[3].imported);
    EXPECT_EQ(rows[3].subject, 13);
}

// The first session has a single trial and ends with its first record; the second has sent
// something but not ended.
TEST_P(StoreTest, SessionsKeepTheirRecruitingParametersAndState)
{
    Start("alpha", 1, {{"PROLIFIC_PID", "p\t1"}, {"STUDY_ID", "s1"}});
    Start("alpha", 1);
    Append(1, 1, Trial2(1, 1));
    Append(2, 1, fixture::Error(2, "blank"));
    const std::string table
        = SessionsTable(*store, "alpha", {"PROLIFIC_PID", "STUDY_ID"}, "2026-12-21T12:00:00Z");
    // The TAB inside the first parameter is shown as a space, as it would otherwise push the cells
    // after it one column on. The second session was last heard from at 10:01 and the table is
    // made for 12:00, so it counts as broken off.
    EXPECT_EQ(
        table,
        "subject\tsession\tstarted\tended\trecords\tstate\tmissing\tlast "
        "heard\tPROLIFIC_PID\tSTUDY_ID"
            + Facts
            + "\n"
              "1\ts1\t2026-12-21T10:00:00Z\t2026-12-21T10:01:00Z\t1\tcomplete\t\t2026-12-21T10:"
              "01:00Z\tp 1\ts1"
            + NoFacts
            + "\n"
              "2\ts2\t2026-12-21T10:00:00Z\t\t1\tbroken off\t\t2026-12-21T10:01:00Z\t\t"
            + NoFacts + "\n");
    // The parameters tell who the subject is and belong in the sessions table, not in the results.
    EXPECT_EQ(ExportResults(*store, "alpha").find("p\t1"), std::string::npos);
}

// A session is complete only with every record from 1 to the last; one still running is in
// progress, with the moment it was last heard from, until it has been quiet too long.
TEST_P(StoreTest, SessionsTellCompleteFromMissingRecordsAndRunningFromBrokenOff)
{
    Start("alpha", 1); // ends with a record missing below the last
    Start("alpha", 1); // ends whole
    Start("alpha", 3); // running, a record missing
    Start("alpha", 3); // started, nothing sent yet
    Append(1, 1, fixture::Error(1, "blank"));
    Append(1, 3, Trial2(1, 1));
    Append(2, 1, fixture::Error(2, "blank"));
    Append(2, 2, Trial2(2, 1));
    // Leaves out 3, 4, 7 and 8 below the highest number that arrived, which the table must name as
    // "3-4, 7-8".
    for (std::int32_t seq : {1, 2, 5, 6, 9})
        Append(3, seq, fixture::Error(3, "blank"));

    // Makes the table for a given moment and cuts it into cells, so the same sessions can be
    // looked at before and after the quiet time without waiting.
    const auto stateOf = [&](const std::string &now) {
        std::vector<std::vector<std::string>> cells;
        const std::string table = SessionsTable(*store, "alpha", {}, now);
        std::size_t start = table.find('\n') + 1;
        while (start < table.size()) {
            const std::size_t end = table.find('\n', start);
            std::vector<std::string> row;
            std::size_t from = start;
            // The search may find a TAB in a later row, or none at all, where find gives the
            // largest value there is; both lie beyond the row's end and stop the loop. The last
            // cell has no TAB after it and is added separately.
            for (std::size_t tab; (tab = table.find('\t', from)) < end; from = tab + 1)
                row.push_back(table.substr(from, tab - from));
            row.push_back(table.substr(from, end - from));
            cells.push_back(row);
            start = end + 1;
        }
        return cells;
    };
    // Columns: 4 records, 5 state, 6 missing, 7 last heard.
    const auto soon = stateOf("2026-12-21T10:30:00Z");
    ASSERT_EQ(soon.size(), 4u);
    // In the order the sessions were started. The fourth has sent no record, so its start stands
    // as the moment it was last heard from.
    const struct
    {
        const char *records, *state, *missing, *lastHeard;
    } want[] = {
        {"2", "incomplete", "2", "2026-12-21T10:01:00Z"},
        {"2", "complete", "", "2026-12-21T10:01:00Z"},
        {"5", "in progress", "3-4, 7-8", "2026-12-21T10:01:00Z"},
        {"0", "in progress", "", "2026-12-21T10:00:00Z"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(soon[i][4], want[i].records);
        EXPECT_EQ(soon[i][5], want[i].state);
        EXPECT_EQ(soon[i][6], want[i].missing);
        EXPECT_EQ(soon[i][7], want[i].lastHeard);
    }
    // Past the quiet time, the two that never ended are broken off; the ended ones stay as they
    // were.
    const auto later = stateOf("2026-12-21T11:01:01Z");
    EXPECT_EQ(later[0][5], "incomplete");
    EXPECT_EQ(later[1][5], "complete");
    EXPECT_EQ(later[2][5], "broken off");
    EXPECT_EQ(later[3][5], "broken off");
    EXPECT_EQ(stateOf("2026-12-21T11:01:00Z")[2][5], "in progress");
}

TEST(MissingNumbers, NamesEveryStretchBelowTheLastAndCountsTheRestBeyondTwenty)
{
    EXPECT_EQ(server::MissingNumbers({}), "");
    EXPECT_EQ(server::MissingNumbers({1, 2, 3}), "");
    // The numbers need not come in order, and the highest is what counts as the last: 3 and 1
    // leave 2.
    EXPECT_EQ(server::MissingNumbers({3, 1}), "2");
    // Nothing below 5 has arrived, so the stretch begins at 1 and not at the lowest number
    // received.
    EXPECT_EQ(server::MissingNumbers({5}), "1-4");
    // The even numbers up to 60 leave thirty single gaps, 1 to 59. Twenty are named, up to 39, and
    // the other ten are only counted, which keeps the cell short.
    std::vector<std::int32_t> every2nd;
    for (std::int32_t n = 2; n <= 60; n += 2)
        every2nd.push_back(n);
    EXPECT_EQ(server::MissingNumbers(every2nd),
              "1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35, 37, 39 and 10 "
              "more stretches");
}

// The bool returned tells whether the given hash is now the one kept. A server that offers one
// with false while another is kept gets false and changes nothing.
TEST_P(StoreTest, TheExperimentersSecretIsKeptOnceUnlessReplaced)
{
    EXPECT_FALSE(store->SecretHash());
    EXPECT_TRUE(store->SetSecretHash("first", false));
    EXPECT_FALSE(SecondStore()->SetSecretHash("second", false));
    EXPECT_EQ(store->SecretHash(), "first");
    EXPECT_TRUE(store->SetSecretHash("third", true));
    EXPECT_EQ(SecondStore()->SecretHash(), "third");
}

// Subjects who could not take part are counted for their study, by what kept them out, however
// many servers count at once.
TEST_P(StoreTest, CountsAreKeptPerStudyAndAddUpAcrossServers)
{
    EXPECT_TRUE(store->Counts("alpha").empty());
    auto second = SecondStore();
    // Two threads on two stores add 25 each to the same count, so it must reach 50. Reading the
    // count and writing it back in separate steps would lose some.
    std::vector<std::thread> counting;
    for (RecordStore *s : {store.get(), second.get()})
        counting.emplace_back([s] {
            for (int i = 0; i < 25; ++i)
                s->Count("alpha", "unmet window");
        });
    for (auto &t : counting)
        t.join();
    store->Count("alpha", "screened_out");
    store->Count("beta", "unmet window");
    using Counted = std::vector<std::pair<std::string, std::int64_t>>;
    // The counts come back ordered by reason, not by when each was first counted: "screened_out"
    // was counted last and stands first.
    EXPECT_EQ(store->Counts("alpha"), (Counted {{"screened_out", 1}, {"unmet window", 50}}));
    EXPECT_EQ(second->Counts("beta"), (Counted {{"unmet window", 1}}));
}

// The page's facts are kept with the session from its start, later reports taken in, and shown
// in the sessions table's last columns; nothing of them reaches Results.txt.
TEST_P(StoreTest, FactsAreKeptWithTheSessionAndShownInTheSessionsTable)
{
    std::string error;
    NewSession s;
    s.study = "alpha";
    s.id = "told";
    s.tokenHash = "h";
    s.trialCount = 1;
    s.started = "2026-12-21T10:00:00Z";
    // Consent is told as seconds before the start, not as a time of day. With 95 s and a start at
    // 10:00:00 the table must show 09:58:25.
    s.facts = ReadStartFacts(
        R"j({"facts": {"user_agent": "Mozilla/5.0 (X11)", "screen": [1920, 1080],
            "window": [1600, 1000], "pixel_ratio": 1.25, "output_latency": 0.0213,
            "consent_before_start": 95, "sound_check": {"screen": "huggins", "right": 5,
            "trials": 6}}})j",
        s.started, error);
    ASSERT_EQ(error, "");
    store->StartSession(s);
    Start("alpha", 1);
    // The two reports disagree on purpose. Full screen was once true and stays "yes" after a
    // false; the exits keep the larger of 2 and 1; the focus losses, absent from the second, stay
    // 3; and the base latency is added.
    for (const char *later :
         {R"({"fullscreen": true, "fullscreen_exits": 2, "focus_losses": 3})",
          R"({"fullscreen": false, "fullscreen_exits": 1, "base_latency": 0.01})"})
        EXPECT_TRUE(SecondStore()->MergeFacts(
            "told", [&](const std::string &kept) { return MergeLaterFacts(kept, later, error); }));
    // With no such session there is nothing to merge into, and the caller is told so by the false.
    EXPECT_FALSE(store->MergeFacts("no-such-session", [](const std::string &k) { return k; }));
    ASSERT_TRUE(store->Append("told", 1, Body(fixture::Error(1, "blank")), false, "now").outcome
                == AppendOutcome::Stored);

    const std::string table = SessionsTable(*store, "alpha", {}, "2026-12-21T10:30:00Z");
    EXPECT_EQ(table.substr(0, table.find('\n')),
              "subject\tsession\tstarted\tended\trecords\tstate\tmissing\tlast heard" + Facts);
    EXPECT_NE(table.find("\ttold\t"), std::string::npos) << table;
    // The end of the told session's row, with the start's facts and both later reports in one
    // line. The final line end makes sure that no cell follows.
    EXPECT_NE(table.find("\t2026-12-21T09:58:25Z\thuggins 5 of 6 right\tyes\t2\t3\t"
                         "Mozilla/5.0 (X11)\t1920x1080\t1600x1000\t1.25\t0.0213\t0.01\n"),
              std::string::npos)
        << table;
    // The session that told nothing still fills its columns with empty cells, so its row is as
    // wide as the other.
    EXPECT_NE(table.find("\ts1\t2026-12-21T10:00:00Z\t\t0\tin progress\t\t2026-12-21T10:00:00Z"
                         + NoFacts + "\n"),
              std::string::npos)
        << table;
    EXPECT_EQ(ExportResults(*store, "alpha"), fixture::Error(1, "blank"));
}

// A database made by the server before sessions kept facts, or studies counts: opened by this
// server it gains them, and keeps every session and record it held.
TEST_P(StoreTest, ADatabaseOfTheServerBeforeIsUpgradedAndKeepsWhatItHeld)
{
    // The same statements serve both databases: SQLite accepts type names it does not know, such
    // as BYTEA. The subject counter stands at 1 because one session is already there.
    const char *before = R"sql(
CREATE TABLE settings(name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE experimenter_sessions(
  token_hash TEXT PRIMARY KEY, csrf_hash TEXT NOT NULL, expires INTEGER NOT NULL);
CREATE TABLE study_counters(study TEXT PRIMARY KEY, last_subject INTEGER NOT NULL);
CREATE TABLE sessions(
  id TEXT PRIMARY KEY, study TEXT NOT NULL, subject INTEGER NOT NULL, token_hash TEXT NOT NULL,
  parameters TEXT NOT NULL, started TEXT NOT NULL, ended TEXT, trial_count INTEGER NOT NULL,
  second_phase_trials INTEGER NOT NULL DEFAULT 0, end_seq INTEGER,
  imported BOOLEAN NOT NULL DEFAULT false, start_key TEXT, UNIQUE(study, subject));
CREATE TABLE records(
  session TEXT NOT NULL, seq INTEGER NOT NULL, body BYTEA NOT NULL, received TEXT NOT NULL,
  PRIMARY KEY(session, seq));
INSERT INTO study_counters VALUES('alpha', 1);
INSERT INTO sessions(id, study, subject, token_hash, parameters, started, trial_count)
  VALUES('old', 'alpha', 1, 'h', '[["PROLIFIC_PID","p1"]]', '2026-12-20T09:00:00Z', 1);
INSERT INTO records VALUES('old', 1, 'x', '2026-12-20T09:01:00Z');
)sql";
    std::string database;
    if (GetParam() == "SQLite") {
        database = folder_.path + "/before.sqlite";
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, before, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    } else {
        // SetUp has already skipped the test when there is no PostgreSQL. This second database is
        // needed because opening the store there has already given the first its present tables.
        std::string reason;
        database = servertest::FreshPostgresDatabase(reason);
        PGconn *c = PQconnectdb(database.c_str());
        PGresult *r = PQexec(c, before);
        EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
        PQclear(r);
        PQfinish(c);
    }
    // Opened twice: the first opening adds what the old tables lack, and the second must find them
    // complete and leave what was written in between alone.
    for (int opening = 0; opening < 2; ++opening) {
        auto upgraded = OpenStore(database);
        EXPECT_EQ(ExportResults(*upgraded, "alpha"), "x\r\n");
        // Written after the first opening only, yet checked after both, so the second round shows
        // that the new columns and counts outlast a reopening.
        if (opening == 0) {
            upgraded->Count("alpha", "screened_out");
            std::string error;
            EXPECT_TRUE(upgraded->MergeFacts("old", [&](const std::string &kept) {
                return MergeLaterFacts(kept, R"({"focus_losses": 4})", error);
            }));
        }
        const std::string table
            = SessionsTable(*upgraded, "alpha", {"PROLIFIC_PID"}, "2026-12-21T00:00:00Z");
        // After the parameter come four empty cells, from the consent to the full screen exits,
        // and then the 4 merged in as focus losses.
        EXPECT_NE(table.find("1\told\t2026-12-20T09:00:00Z\t\t1\tbroken off\t\t2026-12-20T09:01:00Z"
                             "\tp1\t\t\t\t\t4\t"),
                  std::string::npos)
            << table;
        EXPECT_EQ(upgraded->Counts("alpha").size(), 1u);
        NewSession next;
        next.study = "alpha";
        next.id = "next" + std::to_string(opening);
        next.tokenHash = "h";
        next.trialCount = 1;
        next.started = "now";
        // Numbering goes on from the old counter: 2 at the first opening and 3 at the second.
        EXPECT_EQ(upgraded->StartSession(next), 2 + opening);
    }
}

// A pilot's number is below zero, from a count of its own: it never shares field 1 of
// Results.txt with a subject, imported ones included, nor with a pilot withdrawn before.
TEST_P(StoreTest, PilotsAreNumberedApartAndLeftOutOfTheExportUnlessAsked)
{
    EXPECT_EQ(Start("alpha"), 1);
    EXPECT_EQ(Start("alpha", 2, {}, true), -1);
    EXPECT_EQ(Start("alpha"), 2);
    EXPECT_EQ(Start("alpha", 2, {}, true), -2);
    EXPECT_EQ(Start("beta", 2, {}, true), -1);
    // The sessions in the order of their starts are subject 1, pilot -1, subject 2 and pilot -2,
    // so Append(2, ...) writes for the first pilot and not for subject 2.
    Append(1, 1, fixture::Error(1, "blank"));
    Append(2, 1, fixture::Error(-1, "blank"));
    Append(3, 1, fixture::Error(2, "blank"));
    Append(4, 1, fixture::Error(-2, "blank"));
    Append(2, 2, fixture::Error(-1, "null line length"));
    EXPECT_EQ(ExportResults(*store, "alpha"),
              fixture::Error(1, "blank") + fixture::Error(2, "blank"));
    // When asked for, the pilots follow the subjects, and -1 comes before -2: the order is by
    // distance from zero, not by plain value.
    EXPECT_EQ(ExportResults(*store, "alpha", true),
              fixture::Error(1, "blank") + fixture::Error(2, "blank") + fixture::Error(-1, "blank")
                  + fixture::Error(-1, "null line length") + fixture::Error(-2, "blank"));
    // Takes the first cell of each row below the headings, which is the subject number, in the
    // table's own order.
    const auto subjectsOf = [&](bool pilots) {
        std::vector<std::string> subjects;
        const std::string table = SessionsTable(*store, "alpha", {}, UtcNow(), pilots);
        for (std::size_t at = table.find('\n') + 1; at < table.size();
             at = table.find('\n', at) + 1)
            subjects.push_back(table.substr(at, table.find('\t', at) - at));
        return subjects;
    };
    EXPECT_EQ(subjectsOf(false), (std::vector<std::string> {"1", "2"}));
    EXPECT_EQ(subjectsOf(true), (std::vector<std::string> {"1", "2", "-1", "-2"}));
    EXPECT_TRUE(store->FindSession(Id(2))->pilot);
    EXPECT_FALSE(store->FindSession(Id(1))->pilot);
    // A pilot that ended is no subject towards the study's maximum.
    EXPECT_EQ(store->EndedSubjects("alpha"), 0);
    // Ends pilot -2 and then subject 1, both with their two trials. Only the subject may raise the
    // count of ended subjects to 1.
    Append(4, 2, Trial2(-2, 1));
    Append(4, 3, Trial2(-2, 2));
    Append(1, 2, Trial2(1, 1));
    Append(1, 3, Trial2(1, 2));
    EXPECT_EQ(store->EndedSubjects("alpha"), 1);
    // Withdrawn, a pilot's number is not given again.
    EXPECT_TRUE(store->Withdraw("alpha", -2, "2026-12-21T11:00:00Z", "subject number"));
    EXPECT_EQ(Start("alpha", 2, {}, true), -3);
    // Neither the pilots nor the withdrawal has touched the subjects' own count, which stood at 2.
    EXPECT_EQ(Start("alpha"), 3);

    // Below an imported subject's number below zero, too.
    const ImportedResults file
        = ReadResultsForImport(fixture::Error(-4, "blank") + fixture::Error(2, "blank"));
    ASSERT_EQ(file.problem, "");
    ASSERT_TRUE(store->Import("gamma", file.subjects, file.nextAfter, "then"));
    // The file holds subjects -4 and 2. The next pilot goes below the lowest number, to -5, and
    // the next subject above the highest, to 3, so neither meets an imported one.
    EXPECT_EQ(Start("gamma", 2, {}, true), -5);
    EXPECT_EQ(Start("gamma"), 3);
}

TEST_P(StoreTest, AWithdrawnSubjectKeepsNothingButTheirNumberAndTheLogSaysWhen)
{
    Start("alpha", 2, {{"PROLIFIC_PID", "pid-1"}});
    Start("alpha", 2, {{"PROLIFIC_PID", "pid-two"}});
    Start("alpha", 2, {{"PROLIFIC_PID", "pid-3"}});
    for (int subject = 1; subject <= 3; ++subject)
        Append(subject, 1, fixture::Error(subject, "blank"));
    auto second = SecondStore();
    // Withdrawn through the second store, while most of what follows is read through the first, so
    // the withdrawal has to lie in the database.
    EXPECT_TRUE(second->Withdraw("alpha", 2, "2026-12-21T11:00:00Z", "PROLIFIC_PID"));
    // The same subject a second time, a number never given and a study without sessions: each
    // gives false, and none may add to the log.
    EXPECT_FALSE(store->Withdraw("alpha", 2, "2026-12-21T11:05:00Z", "subject number"));
    EXPECT_FALSE(store->Withdraw("alpha", 9, "2026-12-21T11:05:00Z", "subject number"));
    EXPECT_FALSE(store->Withdraw("beta", 1, "2026-12-21T11:05:00Z", "subject number"));

    EXPECT_EQ(ExportResults(*store, "alpha"),
              fixture::Error(1, "blank") + fixture::Error(3, "blank"));
    const std::string table = SessionsTable(*store, "alpha", {"PROLIFIC_PID"});
    EXPECT_EQ(table.find("pid-two"), std::string::npos) << table;
    // Three line ends: the headings and the two subjects who remain.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3) << table;
    EXPECT_TRUE(store->StoredNumbers(Id(2)).empty());
    // The session's row stays, marked as withdrawn, and so its number stays taken. The emptied
    // token hash leaves nothing to check the page's token against.
    const auto session = store->FindSession(Id(2));
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->withdrawn);
    EXPECT_EQ(session->tokenHash, "");
    // Its page can add nothing, nor keep it alive.
    EXPECT_EQ(Append(2, 2, fixture::Error(2, "blank")).outcome, AppendOutcome::NoSession);
    EXPECT_FALSE(store->Heartbeat(Id(2), "2026-12-21T11:06:00Z"));
    // The next number after three starts is 4; the withdrawn subject's 2 is not given out again.
    EXPECT_EQ(Start("alpha"), 4);

    const std::vector<Withdrawal> log = store->Withdrawals("alpha");
    // One entry, with the first withdrawal's moment and manner; the refused tries after it have
    // not changed either.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].subject, 2);
    EXPECT_EQ(log[0].when, "2026-12-21T11:00:00Z");
    EXPECT_EQ(log[0].how, "PROLIFIC_PID");
    EXPECT_TRUE(store->Withdrawals("beta").empty());
    // An imported subject is withdrawn as any other.
    const ImportedResults file = ReadResultsForImport(fixture::Error(1, "blank"));
    ASSERT_TRUE(store->Import("gamma", file.subjects, file.nextAfter, "then"));
    EXPECT_TRUE(store->Withdraw("gamma", 1, "2026-12-21T11:00:00Z", "subject number"));
    EXPECT_EQ(ExportResults(*store, "gamma"), "");
}

TEST_P(StoreTest, AStudysStateAndPilotKeyAreKeptForEveryServerOfTheDatabase)
{
    auto second = SecondStore();
    // The second argument is a key on offer: it is stored when the study has none and passed over
    // when it has one. The kept key comes back either way, so servers that each offer their own
    // end up with the same one.
    const StudyControl first = store->ControlOf("alpha", "key-one");
    EXPECT_EQ(first.state, "");
    EXPECT_EQ(first.pilotKey, "key-one");
    // The key, once given, stays the study's.
    EXPECT_EQ(second->ControlOf("alpha", "key-two").pilotKey, "key-one");
    EXPECT_EQ(store->ControlOf("beta", "key-three").pilotKey, "key-three");
    store->SetStudyState("alpha", "closed");
    EXPECT_EQ(second->ControlOf("alpha", "x").state, "closed");
    EXPECT_EQ(second->ControlOf("beta", "x").state, "");
    second->SetStudyState("alpha", "open");
    EXPECT_EQ(store->ControlOf("alpha", "x").state, "open");
    // An empty state puts the study back to having none set, as a study has at first. The pilot
    // key is not touched by it.
    store->SetStudyState("alpha", "");
    EXPECT_EQ(store->ControlOf("alpha", "x").state, "");
    EXPECT_EQ(store->ControlOf("alpha", "x").pilotKey, "key-one");
    // A state set before any key was asked for: the key comes later.
    store->SetStudyState("gamma", "closed");
    const StudyControl gamma = store->ControlOf("gamma", "key-four");
    EXPECT_EQ(gamma.state, "closed");
    EXPECT_EQ(gamma.pilotKey, "key-four");
}

// The page's heartbeat counts as hearing from the session: one that sends it is in progress
// however long the subject takes over a screen; its records' last arrival stays as it was.
TEST_P(StoreTest, AHeartbeatKeepsASessionInProgress)
{
    Start("alpha", 2);
    Start("alpha", 2);
    Append(1, 1, fixture::Error(1, "blank"));
    Append(2, 1, fixture::Error(2, "blank"));
    EXPECT_TRUE(store->Heartbeat(Id(1), "2026-12-21T11:30:00Z"));
    // The result tells whether there is such a session, so a heartbeat for an unknown one does not
    // create it.
    EXPECT_FALSE(store->Heartbeat("nobody", "2026-12-21T11:30:00Z"));
    const auto rows = store->Sessions("alpha");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].heartbeat, "2026-12-21T11:30:00Z");
    EXPECT_EQ(rows[0].lastHeard, "2026-12-21T10:01:00Z");
    // The later of the heartbeat and the last record. The second session has sent no heartbeat, so
    // its last record decides.
    EXPECT_EQ(LastHeardFrom(rows[0]), "2026-12-21T11:30:00Z");
    EXPECT_EQ(rows[1].heartbeat, "");
    EXPECT_EQ(LastHeardFrom(rows[1]), "2026-12-21T10:01:00Z");
    // At 12:00 both last records are two hours old, but the first session's heartbeat is only half
    // an hour old. The table still shows the record's 10:01 in its last heard column, with a
    // different state for each session.
    const std::string table = SessionsTable(*store, "alpha", {}, "2026-12-21T12:00:00Z");
    EXPECT_NE(table.find("\tin progress\t\t2026-12-21T10:01:00Z" + NoFacts + "\n"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("\tbroken off\t\t2026-12-21T10:01:00Z" + NoFacts + "\n"),
              std::string::npos)
        << table;
    // One hour and one second after the heartbeat: it puts the quiet time off and does not end it
    // for good.
    EXPECT_EQ(SessionState(rows[0], false, "2026-12-21T12:30:01Z"), "broken off");
}

// The two names are what SetUp compares with, and they also become the end of each test's name.
// They must therefore stay as SetUp expects them and hold nothing but letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto &info) { return info.param; });

// A database a server made before sessions kept the version of their lists: opened by this
// server, its sessions go on (checked against the study's lists as they are now) and new ones
// keep their version.
TEST(StoreUpgrade, AnSqliteDatabaseOfSessionsWithoutListsGainsThem)
{
    TempFolder folder;
    const std::string database = folder.path + "/records.sqlite";
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    const char *before = R"sql(
CREATE TABLE settings(name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE study_counters(study TEXT PRIMARY KEY, last_subject INTEGER NOT NULL);
CREATE TABLE sessions(
  id TEXT PRIMARY KEY, study TEXT NOT NULL, subject INTEGER NOT NULL, token_hash TEXT NOT NULL,
  parameters TEXT NOT NULL, started TEXT NOT NULL, ended TEXT, trial_count INTEGER NOT NULL,
  second_phase_trials INTEGER NOT NULL DEFAULT 0, end_seq INTEGER,
  imported INTEGER NOT NULL DEFAULT 0, start_key TEXT, UNIQUE(study, subject));
CREATE TABLE records(session TEXT NOT NULL, seq INTEGER NOT NULL, body BLOB NOT NULL,
  received TEXT NOT NULL, PRIMARY KEY(session, seq)) WITHOUT ROWID;
INSERT INTO study_counters VALUES('alpha', 1);
INSERT INTO sessions(id, study, subject, token_hash, parameters, started, trial_count)
  VALUES('old', 'alpha', 1, 'h', '[]', 'then', 3);
)sql";
    ASSERT_EQ(sqlite3_exec(db, before, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // Closed before the store opens the file, so the store alone holds the database when it
    // changes the tables.
    sqlite3_close(db);

    auto store = OpenStore(database);
    ASSERT_TRUE(store->FindSession("old"));
    // An old session gets an empty digest, the same value as one started without a version, so
    // both are handled alike.
    EXPECT_EQ(store->FindSession("old")->listsDigest, "");
    NewSession s;
    s.study = "alpha";
    s.id = "new";
    s.tokenHash = "h2";
    s.trialCount = 3;
    s.started = "now";
    s.listsDigest = "d";
    s.testItemsFile = "plin\tpnin\tonset\t2.5\r\n";
    s.fillersFile = "vegr\tlem\t4\r\n";
    // The old counter at 1 is carried on, and a start with lists works in the same database
    // straight after the upgrade.
    EXPECT_EQ(store->StartSession(s), 2);
    EXPECT_EQ(store->FindSession("new")->listsDigest, "d");
    EXPECT_EQ(store->ListFiles("d")->fillers, "vegr\tlem\t4\r\n");
}

TEST(StoreUnreachable, ADatabaseThatCannotBeOpenedIsToldAsUnavailable)
{
    // SQLite makes an absent file but not an absent folder, so this cannot be opened. The
    // PostgreSQL address names a socket folder that is not there. Both must end in the same
    // exception, so a caller need not know which database is used.
    EXPECT_THROW(OpenStore("/nonexistent-folder/records.sqlite"), StoreUnavailable);
    EXPECT_THROW(OpenStore("postgresql://postgres@/none?host=/nonexistent-folder"),
                 StoreUnavailable);
}

TEST(ImportReading, ASubjectNumberTooLargeIsRefused)
{
    // The number does not fit into 32 bits, whose highest value is 2147483647. The second text
    // ends with a good line, so checking the last line alone would not be enough.
    EXPECT_NE(ReadResultsForImport(" 99999999999\tError\r\n").problem, "");
    EXPECT_NE(ReadResultsForImport(" 99999999999\tError\r\n 1\tError\r\n").problem, "");
    const auto empty = ReadResultsForImport("");
    EXPECT_EQ(empty.problem, "");
    // An empty file is no problem, and numbering goes on after 0, that is from 1.
    EXPECT_EQ(empty.nextAfter, 0);
}

} // namespace

namespace {

// Ends every connection the server holds to its database, as a restart of PostgreSQL does.
void DropConnections(const std::string &database)
{
    // The database's name stands between "@/" and the question mark, so the address must hold
    // both. The same address with the name changed to "postgres" is used to connect below: from
    // there, no connection to the tested database is this function's own, and it cannot end
    // itself.
    const std::string name
        = database.substr(database.find("@/") + 2, database.find('?') - database.find("@/") - 2);
    const std::string admin = database.substr(0, database.find("@/") + 2) + "postgres"
        + database.substr(database.find('?'));
    PGconn *c = PQconnectdb(admin.c_str());
    // Leaves this function only when it fails; the calling test goes on.
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    const char *values[] = {name.c_str()};
    PGresult *r = PQexecParams(c,
                               "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                               "WHERE datname = $1",
                               1, nullptr, values, nullptr, nullptr, 0);
    EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(c);
    // At least one connection must have been ended. Had the store held none, the calls after this
    // would succeed without having opened anything again.
    EXPECT_NE(std::string(PQgetvalue(r, 0, 0)), "0");
    PQclear(r);
    PQfinish(c);
}

// Ends the connections before a start, a lookup and an append in turn, since each must recover
// without help from its caller.
TEST(PostgresReconnect, ConnectionsTheDatabaseDroppedAreOpenedAgain)
{
    std::string reason;
    const std::string database = servertest::FreshPostgresDatabase(reason);
    if (database.empty())
        GTEST_SKIP() << reason;
    auto store = OpenStore(database);
    NewSession s;
    s.study = "alpha";
    s.id = "one";
    s.tokenHash = "h";
    s.trialCount = 1;
    s.started = "now";
    EXPECT_EQ(store->StartSession(s), 1);
    EXPECT_TRUE(store->FindSession("one"));

    DropConnections(database);
    s.id = "two";
    // Exactly 2: the start was neither lost with the connection nor carried out twice.
    EXPECT_EQ(store->StartSession(s), 2);
    DropConnections(database);
    EXPECT_EQ(store->FindSession("two")->subject, 2);
    DropConnections(database);
    EXPECT_EQ(store->Append("two", 1, Body(fixture::Error(2, "blank")), false, "now").outcome,
              AppendOutcome::Stored);
    EXPECT_EQ(ExportResults(*store, "alpha"), fixture::Error(2, "blank"));
}

} // namespace

namespace {

// A database as the server made it before pilots, heartbeats, withdrawals and the studies' states:
// one subject with a record in it.
const char *const EarlierSchema = R"sql(
CREATE TABLE settings(name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE experimenter_sessions(
  token_hash TEXT PRIMARY KEY, csrf_hash TEXT NOT NULL, expires INTEGER NOT NULL);
CREATE TABLE study_counters(study TEXT PRIMARY KEY, last_subject INTEGER NOT NULL);
CREATE TABLE sessions(
  id TEXT PRIMARY KEY, study TEXT NOT NULL, subject INTEGER NOT NULL, token_hash TEXT NOT NULL,
  parameters TEXT NOT NULL, started TEXT NOT NULL, ended TEXT, trial_count INTEGER NOT NULL,
  second_phase_trials INTEGER NOT NULL DEFAULT 0, end_seq INTEGER,
  imported INTEGER NOT NULL DEFAULT 0, start_key TEXT, UNIQUE(study, subject));
CREATE TABLE records(
  session TEXT NOT NULL, seq INTEGER NOT NULL, body BYTEA NOT NULL, received TEXT NOT NULL,
  PRIMARY KEY(session, seq));
INSERT INTO study_counters VALUES('alpha', 1);
INSERT INTO sessions(id, study, subject, token_hash, parameters, started, trial_count)
  VALUES('old', 'alpha', 1, 'h', '[["PROLIFIC_PID","p1"]]', '2026-12-20T10:00:00Z', 2);
)sql";

// Uses an upgraded database in the ways its old tables had no room for, and is shared by the
// SQLite and the PostgreSQL test. It relies on what EarlierSchema puts in: the session "old",
// subject 1 of alpha, with a trial count of 2.
void UpgradedDatabaseWorks(const std::string &database)
{
    auto store = OpenStore(database);
    ASSERT_EQ(store->Append("old", 1, Body(fixture::Error(1, "blank")), false, "now").outcome,
              AppendOutcome::Stored);
    // Filled by position, with the pilot mark last. A member added to NewSession before it would
    // shift the values here.
    NewSession pilot {"alpha", "p", "h", {}, 2, "now", {}, {}, {}, {}, true};
    EXPECT_EQ(store->StartSession(pilot), -1);
    NewSession next {"alpha", "n", "h", {}, 2, "now", {}, {}, {}, {}, false};
    // The pilot just started has its own count, so the subject after "old" is 2.
    EXPECT_EQ(store->StartSession(next), 2);
    EXPECT_TRUE(store->Heartbeat("old", "2026-12-21T10:00:00Z"));
    EXPECT_EQ(store->ControlOf("alpha", "k").pilotKey, "k");
    EXPECT_EQ(ExportResults(*store, "alpha"), fixture::Error(1, "blank"));
    EXPECT_TRUE(store->Withdraw("alpha", 1, "now", "subject number"));
    // Empty because the withdrawn subject's record was the only one: the pilot and the new subject
    // have sent nothing.
    EXPECT_EQ(ExportResults(*store, "alpha"), "");
    // Opened again, nothing is added twice.
    auto again = OpenStore(database);
    EXPECT_EQ(again->Withdrawals("alpha").size(), 1u);
}

TEST(StoreUpgrade, AnSQLiteDatabaseOfAnEarlierServerGainsWhatItLacks)
{
    TempFolder folder;
    const std::string path = folder.path + "/records.sqlite";
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, EarlierSchema, nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    // The old tables are finished and the file let go before the server's store opens it.
    sqlite3_close(db);
    UpgradedDatabaseWorks(path);
}

TEST(StoreUpgrade, APostgresDatabaseOfAnEarlierServerGainsWhatItLacks)
{
    std::string reason;
    const std::string database = servertest::FreshPostgresDatabase(reason);
    if (database.empty())
        GTEST_SKIP() << reason;
    PGconn *c = PQconnectdb(database.c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    // A copy of the schema, changed to what PostgreSQL needs: there an integer 0 is no default for
    // a boolean column. The lower case makes no difference to the database; it is what the second
    // search looks for, so the two loops have to run in this order.
    std::string schema = EarlierSchema;
    for (std::size_t at; (at = schema.find("INTEGER")) != std::string::npos;)
        schema.replace(at, 7, "integer");
    // Replaces the 35 characters of the search text. The new text no longer holds what is searched
    // for, so the loop comes to an end, as the one before it does.
    for (std::size_t at;
         (at = schema.find("imported integer NOT NULL DEFAULT 0")) != std::string::npos;)
        schema.replace(at, 35, "imported boolean NOT NULL DEFAULT false");
    PGresult *r = PQexec(c, schema.c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    UpgradedDatabaseWorks(database);
}

} // namespace
