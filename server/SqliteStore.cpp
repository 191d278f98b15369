/*
 * Keeps sessions, records, study settings and sign-ins in one SQLite file in write-ahead-log mode.
 * A writing method passes a closure to Submit, which queues it and waits; WriteLoop, on a thread
 * of its own, runs queued closures in batches, one transaction each, so a caller returns once its
 * change is committed or has failed. Reading methods borrow a connection from a pool through
 * Reader and see committed data without waiting for the writer. Closures capture the caller's
 * locals by reference, which holds because Submit does not return before its closure is finished.
 * Failures reach the caller as exceptions.
 */
#include "SqliteStore.h"

#include "results/RunEnd.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <sqlite3.h>
#include <thread>
#include <unordered_map>

namespace server {
namespace {

// Waits of one process for another's write transaction on the same file.
constexpr int BusyTimeoutMs = 10000;
// Writes taken into one transaction at most, so that a long queue still gets answers in turn.
constexpr std::size_t MostWritesPerCommit = 512;
// How long the write-back after a withdrawal waits for readers of an older view: meanwhile new
// writes wait too.
constexpr int CheckpointWaitMs = 1000;
// Reader connections kept open for the next reads; more are opened while many read at once.
constexpr std::size_t KeptReaderConnections = 16;

// Run at each opening, so the statements must do nothing on a database that has the tables
// already. A column added to a table here does not reach an existing file; it needs an entry in
// AddedColumns as well. The key of records keeps a session's rows together in the order of seq and
// lets one record stand under a number.
const char *const Schema = R"sql(
CREATE TABLE IF NOT EXISTS settings(name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS experimenter_sessions(
  token_hash TEXT PRIMARY KEY, csrf_hash TEXT NOT NULL, expires INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS study_counters(study TEXT PRIMARY KEY, last_subject INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  id TEXT PRIMARY KEY,
  study TEXT NOT NULL,
  subject INTEGER NOT NULL,
  token_hash TEXT NOT NULL,
  parameters TEXT NOT NULL,
  started TEXT NOT NULL,
  ended TEXT,
  trial_count INTEGER NOT NULL,
  second_phase_trials INTEGER NOT NULL DEFAULT 0,
  end_seq INTEGER,
  imported INTEGER NOT NULL DEFAULT 0,
  start_key TEXT,
  lists_digest TEXT,
  facts TEXT,
  UNIQUE(study, subject));
CREATE TABLE IF NOT EXISTS study_lists(
  digest TEXT PRIMARY KEY, test_items BLOB NOT NULL, fillers BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS records(
  session TEXT NOT NULL,
  seq INTEGER NOT NULL,
  body BLOB NOT NULL,
  received TEXT NOT NULL,
  PRIMARY KEY(session, seq)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS study_counts(
  study TEXT NOT NULL, name TEXT NOT NULL, count INTEGER NOT NULL, PRIMARY KEY(study, name));
CREATE TABLE IF NOT EXISTS study_states(study TEXT PRIMARY KEY, state TEXT, pilot_key TEXT);
CREATE TABLE IF NOT EXISTS withdrawals(
  study TEXT NOT NULL, subject INTEGER NOT NULL, withdrawn TEXT NOT NULL, how TEXT NOT NULL);
)sql";

// Columns added since the first databases were made: a database without one gains it.
const struct
{
    // The declaration goes into ALTER TABLE ADD COLUMN, where SQLite demands a default other than
    // NULL for a NOT NULL column, since existing rows must get a value.
    const char *table, *column, *declaration;
} AddedColumns[] = {
    {"sessions", "start_key", "TEXT"},
    {"sessions", "lists_digest", "TEXT"},
    {"sessions", "pilot", "INTEGER NOT NULL DEFAULT 0"},
    {"sessions", "heartbeat", "TEXT"},
    {"sessions", "withdrawn", "TEXT"},
    {"sessions", "facts", "TEXT"},
    {"study_counters", "last_pilot", "INTEGER NOT NULL DEFAULT 0"},
};

class Connection;

// A prepared statement of a connection, bound and stepped once; reset when it goes out of use.
class Statement
{
public:
    // Borrows the prepared statement: the connection's cache owns and finalizes it, so a Statement
    // must not outlive its Connection.
    Statement(sqlite3 *db, sqlite3_stmt *statement)
        : db_(db)
        , statement_(statement)
    {
    }
    // A statement left in the middle of its rows would hold its read view open and could not be
    // bound again. Clearing the bindings keeps one use's values out of the next.
    ~Statement()
    {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Parameters count from 1, while the columns read below count from 0. SQLITE_TRANSIENT makes
    // SQLite copy the bytes, so a temporary string may be passed. Returning the statement allows
    // calls to be chained.
    Statement &Text(int index, const std::string &text)
    {
        Check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    // An empty string is bound as a blob of length zero and not as NULL, because data() is not a
    // null pointer; the NOT NULL columns accept it.
    Statement &Blob(int index, const std::string &bytes)
    {
        Check(sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement &Integer(int index, std::int64_t value)
    {
        Check(sqlite3_bind_int64(statement_, index, value));
        return *this;
    }
    // True while a row is there to read.
    bool Step()
    {
        // Anything but a row or the end throws, including a lock still held by another process
        // after the busy timeout.
        const int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw StoreUnavailable(std::string("SQLite: ") + sqlite3_errmsg(db_));
    }
    // A NULL column reads as 0 here and as an empty string in BytesAt. Where the difference
    // matters, ask IsNull or decide it in the SQL.
    std::int64_t IntegerAt(int column) { return sqlite3_column_int64(statement_, column); }
    bool IsNull(int column) { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    std::string BytesAt(int column)
    {
        // SQLite returns a null pointer for NULL and for a blob of length zero, so both become an
        // empty string. The size is asked after the pointer, and the bytes are copied with it, so
        // zero bytes inside a record survive.
        const void *data = sqlite3_column_blob(statement_, column);
        const int size = sqlite3_column_bytes(statement_, column);
        return data == nullptr
            ? std::string()
            : std::string(static_cast<const char *>(data), static_cast<std::size_t>(size));
    }

private:
    void Check(int rc)
    {
        if (rc != SQLITE_OK)
            throw StoreUnavailable(std::string("SQLite: ") + sqlite3_errmsg(db_));
    }
    sqlite3 *db_;
    sqlite3_stmt *statement_;
};

class Connection
{
public:
    explicit Connection(const std::string &path)
    {
        // SQLITE_OPEN_NOMUTEX leaves out SQLite's own locking of the connection, so two threads
        // must not use one at the same time. The writer belongs to the write thread once that
        // runs, and a reader to whoever borrowed it.
        const int rc = sqlite3_open_v2(
            path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
            nullptr);
        // A failed open usually still yields a handle that must be closed, and the destructor does
        // not run when the constructor throws. The message is copied first, since it belongs to
        // the handle.
        if (rc != SQLITE_OK) {
            const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StoreUnavailable("SQLite cannot open " + path + ": " + message);
        }
        sqlite3_busy_timeout(db_, BusyTimeoutMs);
        // In write-ahead-log mode FULL syncs the log at each commit, so that an answered write
        // survives a power cut. This cost is what makes batching worthwhile.
        Execute("PRAGMA synchronous=FULL");
        Execute("PRAGMA foreign_keys=ON");
    }
    ~Connection()
    {
        // Statements go first: sqlite3_close refuses to close a connection that still has
        // unfinalized ones.
        for (auto &[sql, statement] : statements_)
            sqlite3_finalize(statement);
        sqlite3_close(db_);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void Execute(const char *sql)
    {
        char *error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            // Copied into a string before the text is freed, because SQLite allocated it and the
            // exception outlives it.
            const std::string message = error ? error : sqlite3_errmsg(db_);
            sqlite3_free(error);
            throw StoreUnavailable("SQLite: " + message);
        }
    }

    // Prepares each SQL text once per connection and hands out the cached statement afterwards.
    // The cache looks at the pointer and not at the characters, so pass string literals: a
    // temporary buffer could reappear at the same address with other SQL. Two live Statements from
    // one literal would share one sqlite3_stmt, so the first must go out of scope before the next
    // is prepared.
    Statement Prepare(const char *sql)
    {
        auto found = statements_.find(sql);
        if (found == statements_.end()) {
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
                != SQLITE_OK)
                throw StoreUnavailable(std::string("SQLite: ") + sqlite3_errmsg(db_));
            found = statements_.emplace(sql, statement).first;
        }
        return Statement(db_, found->second);
    }

    // Counts the rows of the last finished INSERT, UPDATE or DELETE, so read it before another one
    // runs. An insert that ON CONFLICT DO NOTHING skipped gives 0.
    int Changes() { return sqlite3_changes(db_); }
    void BusyTimeout(int ms) { sqlite3_busy_timeout(db_, ms); }
    // SQLite turns autocommit off at BEGIN and on again when the transaction ends, also when it
    // rolls back by itself after an error. CommitBatch relies on this to notice such a rollback.
    bool InTransaction() { return sqlite3_get_autocommit(db_) == 0; }

private:
    sqlite3 *db_ = nullptr;
    std::unordered_map<const char *, sqlite3_stmt *> statements_;
};

// One queued change. It lives on the stack of the thread waiting in Submit. The write thread sets
// failure before it fulfils done, and the waiting thread reads it afterwards, so the field needs
// no lock.
struct Write
{
    std::function<void(Connection &)> work;
    std::exception_ptr failure;
    std::promise<void> done;
};

class SqliteStore final : public RecordStore
{
public:
    explicit SqliteStore(const std::string &path)
        : path_(path)
    {
        // The order counts: the tables must exist before columns are added to them, and the thread
        // starts last because from then on the writer connection is its own. The log mode is
        // stored in the file, so reader connections find it set.
        writer_ = std::make_unique<Connection>(path);
        writer_->Execute("PRAGMA journal_mode=WAL");
        // What a withdrawal deletes is overwritten in the file, not only marked free.
        writer_->Execute("PRAGMA secure_delete=ON");
        writer_->Execute(Schema);
        AddMissingColumns();
        thread_ = std::thread([this] { WriteLoop(); });
    }

    // The write thread leaves only when the queue is empty, so changes already queued are still
    // committed before the join returns. No new calls may come in by then.
    ~SqliteStore() override
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // Numbers the subject and stores the session in one write. A start repeated under its key
    // finds its row by the id, which is made from the key, and gets the old number back. Two such
    // starts at once are settled by the single write thread: the second sees the row of the first.
    std::int32_t StartSession(const NewSession &s) override
    {
        std::int32_t subject = 0;
        Submit([&](Connection &c) {
            if (!s.startKey.empty()) {
                auto kept = c.Prepare(
                    "SELECT study, subject, coalesce(start_key, '') FROM sessions WHERE id = ?1");
                kept.Text(1, s.id);
                if (kept.Step()) {
                    // The id exists, but under another study or another key's hash. Returning its
                    // number would hand this page a foreign session.
                    if (kept.BytesAt(0) != s.study || kept.BytesAt(2) != s.startKey)
                        throw StartKeyTaken("this key started a session of another study");
                    subject = static_cast<std::int32_t>(kept.IntegerAt(1));
                    return;
                }
            }
            // The number is taken in the same savepoint as the insert, so a failed insert gives it
            // back and leaves no gap.
            subject = s.pilot ? NextPilot(c, s.study) : NextSubject(c, s.study);
            // nullif stores an empty key or empty facts as NULL, which the queries turn back into
            // an empty text with coalesce.
            auto insert = c.Prepare(
                "INSERT INTO sessions(id, study, subject, token_hash, parameters, started, "
                "trial_count, start_key, pilot, facts) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                "nullif(?8, ''), ?9, nullif(?10, ''))");
            insert.Text(1, s.id).Text(2, s.study).Integer(3, subject).Text(4, s.tokenHash);
            insert.Text(5, ParametersToJson(s.parameters))
                .Text(6, s.started)
                .Integer(7, s.trialCount)
                .Text(8, s.startKey)
                .Integer(9, s.pilot ? 1 : 0)
                .Text(10, s.facts);
            insert.Step();
            if (!s.listsDigest.empty()) {
                // Sessions with the same lists share one row under their digest; the files are
                // written by the first session and skipped for the others.
                auto lists = c.Prepare("INSERT INTO study_lists(digest, test_items, fillers) "
                                       "VALUES(?1, ?2, ?3) ON CONFLICT(digest) DO NOTHING");
                lists.Text(1, s.listsDigest).Blob(2, s.testItemsFile).Blob(3, s.fillersFile);
                lists.Step();
                auto kept = c.Prepare("UPDATE sessions SET lists_digest = ?2 WHERE id = ?1");
                kept.Text(1, s.id).Text(2, s.listsDigest);
                kept.Step();
            }
        });
        return subject;
    }

    std::optional<KeptListFiles> ListFiles(const std::string &digest) override
    {
        // The handle is declared before the statement, here and in the other readers. Destruction
        // runs backwards, so the statement is reset before its connection returns to the pool,
        // where another thread may take it at once.
        auto reader = Reader();
        auto q = reader->Prepare("SELECT test_items, fillers FROM study_lists WHERE digest = ?1");
        q.Text(1, digest);
        if (!q.Step())
            return std::nullopt;
        return KeptListFiles {q.BytesAt(0), q.BytesAt(1)};
    }

    std::optional<SessionInfo> FindSession(const std::string &id) override
    {
        auto reader = Reader();
        // Withdrawn sessions are found too, with the flag set and an empty token hash, so the
        // caller must look at withdrawn. The IS NOT NULL columns arrive as 0 or 1.
        auto q = reader->Prepare(
            "SELECT study, subject, token_hash, trial_count, ended IS NOT NULL, "
            "coalesce(lists_digest, ''), parameters, pilot, withdrawn IS NOT NULL FROM sessions "
            "WHERE id = ?1");
        q.Text(1, id);
        if (!q.Step())
            return std::nullopt;
        SessionInfo info;
        info.id = id;
        info.study = q.BytesAt(0);
        info.subject = static_cast<std::int32_t>(q.IntegerAt(1));
        info.tokenHash = q.BytesAt(2);
        info.trialCount = static_cast<std::int32_t>(q.IntegerAt(3));
        info.ended = q.IntegerAt(4) != 0;
        info.listsDigest = q.BytesAt(5);
        info.parameters = ParametersFromJson(q.BytesAt(6));
        info.pilot = q.IntegerAt(7) != 0;
        info.withdrawn = q.IntegerAt(8) != 0;
        return info;
    }

    // Returns when the record is committed, so a page told Stored may forget its copy. The rules
    // for repeated, late and final records are in AppendIn.
    AppendResult Append(const std::string &sessionId, std::int32_t seq, const std::string &record,
                        bool secondPhaseTrial, const std::string &now) override
    {
        AppendResult result;
        Submit([&](Connection &c) {
            result = AppendIn(c, sessionId, seq, record, secondPhaseTrial, now);
        });
        return result;
    }

    std::vector<std::int32_t> StoredNumbers(const std::string &sessionId) override
    {
        auto reader = Reader();
        auto q = reader->Prepare("SELECT seq FROM records WHERE session = ?1 ORDER BY seq");
        q.Text(1, sessionId);
        std::vector<std::int32_t> numbers;
        while (q.Step())
            numbers.push_back(static_cast<std::int32_t>(q.IntegerAt(0)));
        return numbers;
    }

    void ForEachRecord(const std::string &study,
                       const std::function<void(const std::string &)> &take, bool pilots) override
    {
        // The callback runs while the read transaction is open: a slow one keeps an old view
        // alive, which holds up the emptying of the log after a withdrawal.
        auto reader = Reader();
        // One read transaction: the export is one moment's state of the study.
        reader->Execute("BEGIN");
        try {
            // Pilots come after subjects. Their numbers run downwards from -1, so sorting by the
            // negated number puts -1 before -2, the order in which they were given. The statement
            // lives inside the try block and is thus reset before COMMIT or ROLLBACK.
            auto q = reader->Prepare(
                "SELECT r.body FROM records r JOIN sessions s ON r.session = s.id "
                "WHERE s.study = ?1 AND (?2 OR s.pilot = 0) "
                "ORDER BY s.pilot, CASE WHEN s.pilot = 0 THEN s.subject ELSE -s.subject END, "
                "r.seq");
            q.Text(1, study).Integer(2, pilots ? 1 : 0);
            while (q.Step())
                take(q.BytesAt(0));
        } catch (...) {
            // Without this the connection would return to the pool with its transaction open, and
            // the next BEGIN on it would fail.
            reader->Execute("ROLLBACK");
            throw;
        }
        reader->Execute("COMMIT");
    }

    std::vector<SessionRow> Sessions(const std::string &study) override
    {
        auto reader = Reader();
        // The left join keeps sessions without a record. For them count(r.seq) is 0, where
        // count(*) would give 1, the last number is 0, and the time last heard falls back on the
        // start.
        auto q = reader->Prepare(
            "SELECT s.subject, s.id, s.parameters, s.started, coalesce(s.ended, ''), s.imported, "
            "count(r.seq), coalesce(max(r.seq), 0), coalesce(max(r.received), s.started), "
            "s.pilot, coalesce(s.heartbeat, ''), coalesce(s.facts, '') "
            "FROM sessions s LEFT JOIN records r ON r.session = s.id "
            "WHERE s.study = ?1 AND s.withdrawn IS NULL GROUP BY s.id "
            "ORDER BY s.pilot, CASE WHEN s.pilot = 0 THEN s.subject ELSE -s.subject END");
        q.Text(1, study);
        std::vector<SessionRow> rows;
        while (q.Step()) {
            SessionRow row;
            row.subject = static_cast<std::int32_t>(q.IntegerAt(0));
            row.id = q.BytesAt(1);
            row.parameters = ParametersFromJson(q.BytesAt(2));
            row.started = q.BytesAt(3);
            row.ended = q.BytesAt(4);
            row.imported = q.IntegerAt(5) != 0;
            row.records = q.IntegerAt(6);
            row.lastSeq = q.IntegerAt(7);
            row.lastHeard = q.BytesAt(8);
            row.pilot = q.IntegerAt(9) != 0;
            row.heartbeat = q.BytesAt(10);
            row.facts = q.BytesAt(11);
            rows.push_back(std::move(row));
        }
        return rows;
    }

    std::int64_t EndedSubjects(const std::string &study) override
    {
        auto reader = Reader();
        // Pilots, imported sessions and withdrawn ones are left out. An aggregate without GROUP BY
        // yields a row even when nothing matches, so the result of Step needs no test.
        auto q = reader->Prepare("SELECT count(*) FROM sessions WHERE study = ?1 AND ended IS NOT "
                                 "NULL AND pilot = 0 AND imported = 0 AND withdrawn IS NULL");
        q.Text(1, study);
        q.Step();
        return q.IntegerAt(0);
    }

    bool Heartbeat(const std::string &sessionId, const std::string &now) override
    {
        bool kept = false;
        Submit([&](Connection &c) {
            auto q = c.Prepare(
                "UPDATE sessions SET heartbeat = ?2 WHERE id = ?1 AND withdrawn IS NULL");
            q.Text(1, sessionId).Text(2, now);
            q.Step();
            // No changed row means that the session is unknown or withdrawn; the caller gets
            // false.
            kept = c.Changes() > 0;
        });
        return kept;
    }

    // Returns the study's state and pilot key, and keeps candidateKey as the key when there is
    // none yet. The usual case needs just a read. The inner block gives the reader back before
    // Submit waits for the write thread.
    StudyControl ControlOf(const std::string &study, const std::string &candidateKey) override
    {
        {
            auto reader = Reader();
            auto q = reader->Prepare("SELECT coalesce(state, ''), coalesce(pilot_key, '') FROM "
                                     "study_states WHERE study = ?1");
            q.Text(1, study);
            if (q.Step() && !q.BytesAt(1).empty())
                return {q.BytesAt(0), q.BytesAt(1)};
        }
        StudyControl control;
        Submit([&](Connection &c) {
            // The row may have appeared since the read, or exist with a state but no key. coalesce
            // keeps a key already there: when two callers offer A and then B, both get A back. The
            // key to use is therefore the returned one, not the candidate.
            auto q = c.Prepare("INSERT INTO study_states(study, pilot_key) VALUES(?1, ?2) "
                               "ON CONFLICT(study) DO UPDATE SET pilot_key = "
                               "coalesce(pilot_key, excluded.pilot_key) "
                               "RETURNING coalesce(state, ''), pilot_key");
            q.Text(1, study).Text(2, candidateKey);
            q.Step();
            control = {q.BytesAt(0), q.BytesAt(1)};
        });
        return control;
    }

    void SetStudyState(const std::string &study, const std::string &state) override
    {
        Submit([&](Connection &c) {
            // An empty state is stored as NULL and read back as empty. On a conflict the state
            // alone is replaced, so the pilot key survives.
            auto q = c.Prepare("INSERT INTO study_states(study, state) VALUES(?1, nullif(?2, '')) "
                               "ON CONFLICT(study) DO UPDATE SET state = excluded.state");
            q.Text(1, study).Text(2, state);
            q.Step();
        });
    }

    // Deletes the subject's records and marks the session, in one write, and notes the withdrawal
    // in the log table. The session's row stays, so its number remains taken. The result is false
    // for an unknown subject and for one withdrawn before.
    bool Withdraw(const std::string &study, std::int32_t subject, const std::string &now,
                  const std::string &how) override
    {
        bool withdrawn = false;
        Submit([&](Connection &c) {
            std::string id;
            {
                // The block ends the SELECT before the rows it read from are changed, and copies
                // the id out first.
                auto q = c.Prepare("SELECT id FROM sessions WHERE study = ?1 AND subject = ?2 AND "
                                   "withdrawn IS NULL");
                q.Text(1, study).Integer(2, subject);
                if (!q.Step())
                    return;
                id = q.BytesAt(0);
            }
            auto records = c.Prepare("DELETE FROM records WHERE session = ?1");
            records.Text(1, id);
            records.Step();
            // With an empty token hash no real token's hash can match any more. The id and the
            // start key stay, so the same start sent again finds this row instead of making a new
            // session.
            auto emptied = c.Prepare("UPDATE sessions SET parameters = '[]', token_hash = '', "
                                     "heartbeat = NULL, withdrawn = ?2 WHERE id = ?1");
            emptied.Text(1, id).Text(2, now);
            emptied.Step();
            auto log = c.Prepare(
                "INSERT INTO withdrawals(study, subject, withdrawn, how) VALUES(?1, ?2, ?3, ?4)");
            log.Text(1, study).Integer(2, subject).Text(3, now).Text(4, how);
            log.Step();
            withdrawn = true;
        });
        // The write-ahead log still holds the pages as they were before: written back into the
        // file and emptied, so that the deleted records are nowhere on the disk (as far as no
        // reader holds an older view at this moment).
        if (withdrawn) {
            // A checkpoint cannot run inside a transaction, so it cannot go through Submit and
            // uses a pooled connection after the commit. The shorter timeout bounds the wait for
            // readers and must be set back before the connection returns to the pool.
            auto reader = Reader();
            reader->BusyTimeout(CheckpointWaitMs);
            reader->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
            reader->BusyTimeout(BusyTimeoutMs);
        }
        return withdrawn;
    }

    std::vector<Withdrawal> Withdrawals(const std::string &study) override
    {
        auto reader = Reader();
        // The rowid gives the order in which the withdrawals were logged, also among those with
        // the same time.
        auto q = reader->Prepare("SELECT subject, withdrawn, how FROM withdrawals WHERE study = ?1 "
                                 "ORDER BY rowid");
        q.Text(1, study);
        std::vector<Withdrawal> log;
        while (q.Step())
            log.push_back(
                {study, static_cast<std::int32_t>(q.IntegerAt(0)), q.BytesAt(1), q.BytesAt(2)});
        return log;
    }

    // Fills a study that has no session yet and returns false when it has one, even a withdrawn
    // one. The whole import is a single write: a failure halfway, such as a subject listed twice,
    // leaves nothing of it behind.
    bool Import(const std::string &study,
                const std::vector<std::pair<std::int32_t, std::vector<std::string>>> &subjects,
                std::int32_t nextAfter, const std::string &now) override
    {
        bool imported = false;
        Submit([&](Connection &c) {
            auto any = c.Prepare("SELECT 1 FROM sessions WHERE study = ?1 LIMIT 1");
            any.Text(1, study);
            if (any.Step())
                return;
            for (const auto &[subject, lines] : subjects) {
                const std::string id = "imported-" + study + "-" + std::to_string(subject);
                // An imported session starts and ends at the same moment, has no token and carries
                // the imported mark, which makes AppendIn refuse further records.
                auto insert = c.Prepare(
                    "INSERT INTO sessions(id, study, subject, token_hash, parameters, started, "
                    "ended, trial_count, imported) VALUES(?1, ?2, ?3, '', '[]', ?4, ?4, 0, 1)");
                insert.Text(1, id).Text(2, study).Integer(3, subject).Text(4, now);
                insert.Step();
                // Records are numbered from 1 in the order of their lines, which is the order the
                // export gives them back.
                std::int64_t seq = 0;
                for (const std::string &line : lines) {
                    auto record = c.Prepare("INSERT INTO records(session, seq, body, received) "
                                            "VALUES(?1, ?2, ?3, ?4)");
                    record.Text(1, id).Integer(2, ++seq).Blob(3, line).Text(4, now);
                    record.Step();
                }
            }
            // Moves the counter up and not down: with nextAfter 12 and no counter yet, the next
            // subject gets 13.
            auto counter = c.Prepare(
                "INSERT INTO study_counters(study, last_subject) VALUES(?1, ?2) "
                "ON CONFLICT(study) DO UPDATE SET last_subject = max(last_subject, ?2)");
            counter.Text(1, study).Integer(2, nextAfter);
            counter.Step();
            imported = true;
        });
        return imported;
    }

    std::optional<std::string> SecretHash() override
    {
        auto reader = Reader();
        auto q = reader->Prepare("SELECT value FROM settings WHERE name = 'experimenter_secret'");
        if (!q.Step())
            return std::nullopt;
        return q.BytesAt(0);
    }

    // With replace false a hash already kept stays and the result is false, which settles two
    // first set-ups at once in favour of the earlier. With replace true the new hash takes its
    // place.
    bool SetSecretHash(const std::string &hash, bool replace) override
    {
        bool kept = false;
        Submit([&](Connection &c) {
            auto q = c.Prepare(
                replace ? "INSERT INTO settings(name, value) VALUES('experimenter_secret', ?1) "
                          "ON CONFLICT(name) DO UPDATE SET value = excluded.value"
                        : "INSERT INTO settings(name, value) VALUES('experimenter_secret', ?1) "
                          "ON CONFLICT(name) DO NOTHING");
            q.Text(1, hash);
            q.Step();
            // Read before the DELETE below, which would overwrite the count. Sign-ins made under
            // the old secret end in the same write as the change, so none outlives it.
            kept = c.Changes() > 0;
            if (replace && kept)
                c.Execute("DELETE FROM experimenter_sessions");
        });
        return kept;
    }

    void Ping() override
    {
        auto reader = Reader();
        // Reads a real table, so a file that cannot be opened or read shows as a StoreUnavailable
        // exception.
        auto q = reader->Prepare("SELECT count(*) FROM settings");
        q.Step();
    }

    void KeepExperimenterSession(const ExperimenterSession &session) override
    {
        Submit([&](Connection &c) {
            // Clears out expired sign-ins on the way. The expiry less SignInSeconds serves as the
            // present moment, which holds only when the caller set the expiry that far ahead of
            // now.
            auto old = c.Prepare("DELETE FROM experimenter_sessions WHERE expires <= ?1");
            old.Integer(1, session.expires - SignInSeconds);
            old.Step();
            auto q = c.Prepare(
                "INSERT INTO experimenter_sessions(token_hash, csrf_hash, expires) VALUES(?1, ?2, ?3)");
            q.Text(1, session.tokenHash).Text(2, session.csrfHash).Integer(3, session.expires);
            q.Step();
        });
    }

    std::optional<ExperimenterSession>
    FindExperimenterSession(const std::string &tokenHash) override
    {
        auto reader = Reader();
        // An expired sign-in may still be found, because rows are cleared when another is kept.
        // The expiry is returned for the caller to compare.
        auto q = reader->Prepare(
            "SELECT csrf_hash, expires FROM experimenter_sessions WHERE token_hash = ?1");
        q.Text(1, tokenHash);
        if (!q.Step())
            return std::nullopt;
        return ExperimenterSession {tokenHash, q.BytesAt(0), q.IntegerAt(1)};
    }

    void EndExperimenterSession(const std::string &tokenHash) override
    {
        Submit([&](Connection &c) {
            auto q = c.Prepare("DELETE FROM experimenter_sessions WHERE token_hash = ?1");
            q.Text(1, tokenHash);
            q.Step();
        });
    }

    void Count(const std::string &study, const std::string &what) override
    {
        Submit([&](Connection &c) {
            // The first count makes the row with 1, later ones add to it. Doing the addition in
            // SQL spares a separate read.
            auto q = c.Prepare("INSERT INTO study_counts(study, name, count) VALUES(?1, ?2, 1) "
                               "ON CONFLICT(study, name) DO UPDATE SET count = count + 1");
            q.Text(1, study).Text(2, what);
            q.Step();
        });
    }

    std::vector<std::pair<std::string, std::int64_t>> Counts(const std::string &study) override
    {
        auto reader = Reader();
        auto q = reader->Prepare(
            "SELECT name, count FROM study_counts WHERE study = ?1 ORDER BY name");
        q.Text(1, study);
        std::vector<std::pair<std::string, std::int64_t>> counts;
        while (q.Step())
            counts.emplace_back(q.BytesAt(0), q.IntegerAt(1));
        return counts;
    }

    // Reads, merges and writes the facts in one write, so that two reports of a page cannot
    // overwrite each other's changes. The merge runs on the write thread: it must be quick, and
    // must not call a writing method of this store, which would wait for its own thread forever.
    bool MergeFacts(const std::string &sessionId,
                    const std::function<std::string(const std::string &)> &merge) override
    {
        bool found = false;
        Submit([&](Connection &c) {
            std::string kept;
            {
                auto q = c.Prepare("SELECT coalesce(facts, '') FROM sessions WHERE id = ?1");
                q.Text(1, sessionId);
                if (!q.Step())
                    return;
                kept = q.BytesAt(0);
            }
            found = true;
            auto update = c.Prepare("UPDATE sessions SET facts = ?2 WHERE id = ?1");
            update.Text(1, sessionId).Text(2, merge(kept));
            update.Step();
        });
        return found;
    }

private:
    // Runs from the constructor before the write thread starts, so it may use the writer directly.
    void AddMissingColumns()
    {
        for (const auto &added : AddedColumns) {
            bool there = false;
            {
                auto q = writer_->Prepare(
                    "SELECT count(*) FROM pragma_table_info(?1) WHERE name = ?2");
                q.Text(1, added.table).Text(2, added.column);
                there = q.Step() && q.IntegerAt(0) > 0;
            }
            // Names cannot be bound as parameters in ALTER TABLE, so the text is put together from
            // the constants above. It goes through Execute because Prepare would cache the address
            // of a temporary string.
            if (!there)
                writer_->Execute((std::string("ALTER TABLE ") + added.table + " ADD COLUMN "
                                  + added.column + " " + added.declaration)
                                     .c_str());
        }
    }

    // The study's next subject number: one more than its last.
    static std::int32_t NextSubject(Connection &c, const std::string &study)
    {
        // A study's first subject gets 1; with a last number of 7 the next gets 8. RETURNING gives
        // the new value from the same statement.
        auto counter = c.Prepare("INSERT INTO study_counters(study, last_subject) VALUES(?1, 1) "
                                 "ON CONFLICT(study) DO UPDATE SET last_subject = last_subject + 1 "
                                 "RETURNING last_subject");
        counter.Text(1, study);
        counter.Step();
        const std::int64_t number = counter.IntegerAt(0);
        // The counter is 64 bits wide, so the step past 2147483647 is seen before the cast. The
        // exception rolls the savepoint back, and the counter stays at its last valid number.
        if (number > std::numeric_limits<std::int32_t>::max())
            throw SubjectNumbersUsedUp("the study has used up its subject numbers");
        return static_cast<std::int32_t>(number);
    }

    // The study's next pilot number: one below its last pilot's and below every number the study
    // holds (an imported file may hold one below zero), so that no pilot ever shares a number
    // with a subject, nor one withdrawn.
    static std::int32_t NextPilot(Connection &c, const std::string &study)
    {
        // Makes sure that the UPDATE below has a row to change. Starting at 0 still lets the first
        // real subject get 1.
        auto row = c.Prepare("INSERT INTO study_counters(study, last_subject) VALUES(?1, 0) "
                             "ON CONFLICT(study) DO NOTHING");
        row.Text(1, study);
        row.Step();
        // With subjects 1 to 5 and no pilot yet this gives min(0, 0, 1) - 1 = -1; with an imported
        // subject -3 it gives -4. The inner coalesce is needed because min with several arguments
        // is NULL as soon as one of them is, as it would be for a study without sessions.
        auto counter = c.Prepare(
            "UPDATE study_counters SET last_pilot = min(last_pilot, 0, coalesce((SELECT "
            "min(subject) FROM sessions WHERE study = ?1), 0)) - 1 WHERE study = ?1 "
            "RETURNING last_pilot");
        counter.Text(1, study);
        counter.Step();
        const std::int64_t number = counter.IntegerAt(0);
        if (number < -std::numeric_limits<std::int32_t>::max())
            throw SubjectNumbersUsedUp("the study has used up its pilot numbers");
        return static_cast<std::int32_t>(number);
    }

    // Stores one record within the running write and tells whether it ended the run. Sending a
    // record again is harmless: the same bytes under the same number are answered as stored and
    // not counted twice. Imported and withdrawn sessions count as no session.
    static AppendResult AppendIn(Connection &c, const std::string &sessionId, std::int32_t seq,
                                 const std::string &record, bool secondPhaseTrial,
                                 const std::string &now)
    {
        std::int64_t trialCount = 0, secondPhaseTrials = 0, endSeq = 0;
        bool ended = false;
        {
            auto q
                = c.Prepare("SELECT trial_count, second_phase_trials, end_seq, ended IS NOT NULL "
                            "FROM sessions WHERE id = ?1 AND imported = 0 AND withdrawn IS NULL");
            q.Text(1, sessionId);
            if (!q.Step())
                return {AppendOutcome::NoSession, false};
            trialCount = q.IntegerAt(0);
            secondPhaseTrials = q.IntegerAt(1);
            endSeq = q.IsNull(2) ? 0 : q.IntegerAt(2);
            ended = q.IntegerAt(3) != 0;
        }
        // Compares with what is kept under this number. The same bytes are a repeat, and a repeat
        // of the record that ended the run reports the end again, in case the first answer was
        // lost. Other bytes are a conflict and the kept record stays.
        const auto compareKept = [&]() -> std::optional<AppendResult> {
            auto q = c.Prepare("SELECT body FROM records WHERE session = ?1 AND seq = ?2");
            q.Text(1, sessionId).Integer(2, seq);
            if (!q.Step())
                return std::nullopt;
            if (q.BytesAt(0) != record)
                return AppendResult {AppendOutcome::OtherRecordUnderSeq, false};
            return AppendResult {AppendOutcome::Stored, ended && seq == endSeq};
        };
        // After the end at, say, number 10, a late record 8 is still taken, since it belongs to
        // the run. Number 11 is refused unless the same record was stored before the end came.
        if (ended && seq > endSeq) {
            if (auto kept = compareKept())
                return *kept;
            return {AppendOutcome::SessionEnded, false};
        }
        {
            auto insert = c.Prepare("INSERT INTO records(session, seq, body, received) "
                                    "VALUES(?1, ?2, ?3, ?4) ON CONFLICT DO NOTHING");
            insert.Text(1, sessionId).Integer(2, seq).Blob(3, record).Text(4, now);
            insert.Step();
        }
        // No changed row means that the number is taken. Returning here also keeps a repeated
        // trial from being counted again below.
        if (c.Changes() == 0)
            return compareKept().value_or(AppendResult {AppendOutcome::OtherRecordUnderSeq, false});
        if (!secondPhaseTrial)
            return {AppendOutcome::Stored, false};
        // The count passed is the one before this trial. The test of ended keeps the first end:
        // later trials that fill gaps do not move it.
        const bool endsRun = !ended && EndsTheRun(secondPhaseTrials, trialCount);
        auto update = c.Prepare(
            endsRun ? "UPDATE sessions SET second_phase_trials = second_phase_trials + 1, "
                      "ended = ?2, end_seq = ?3 WHERE id = ?1"
                    : "UPDATE sessions SET second_phase_trials = second_phase_trials + 1 WHERE id "
                      "= ?1");
        // Parameters 2 and 3 exist only in the statement that ends the run; binding them in the
        // other one would be an error.
        update.Text(1, sessionId);
        if (endsRun)
            update.Text(2, now).Integer(3, seq);
        update.Step();
        return {AppendOutcome::Stored, endsRun};
    }

    // A reader connection of the pool, given back when the handle goes.
    struct ReaderDeleter
    {
        // The deleter holds a plain pointer to the store, so a handle must be gone before the
        // store is. A connection beyond the number kept is closed instead of returned.
        SqliteStore *store;
        void operator()(Connection *c) const
        {
            std::lock_guard lock(store->readersMutex_);
            if (store->readers_.size() < KeptReaderConnections)
                store->readers_.emplace_back(c);
            else
                delete c;
        }
    };
    // Hands out a pooled connection, or opens a new one when none is idle, so readers do not wait
    // for each other. Opening happens outside the lock, as it touches the file and would hold up
    // the rest.
    std::unique_ptr<Connection, ReaderDeleter> Reader()
    {
        {
            std::lock_guard lock(readersMutex_);
            if (!readers_.empty()) {
                Connection *c = readers_.back().release();
                readers_.pop_back();
                return {c, ReaderDeleter {this}};
            }
        }
        return {new Connection(path_), ReaderDeleter {this}};
    }

    // Runs the work on the write thread and returns when its transaction is over, or throws what
    // made it fail. Calling it from within such work would deadlock, as the thread would wait for
    // itself.
    void Submit(std::function<void(Connection &)> work)
    {
        Write write;
        write.work = std::move(work);
        std::future<void> done = write.done.get_future();
        {
            std::lock_guard lock(mutex_);
            // The queue holds a pointer to this local variable, so the function must not leave
            // before done is fulfilled.
            queue_.push_back(&write);
        }
        wake_.notify_one();
        done.get();
        if (write.failure)
            std::rethrow_exception(write.failure);
    }

    void WriteLoop()
    {
        for (;;) {
            std::vector<Write *> batch;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                // The wait ends with an empty queue only when the store is stopping, so what is
                // queued is still written first.
                if (queue_.empty())
                    return;
                // Writes that arrive during a commit gather here and share the next one. With 600
                // waiting, 512 go into the first transaction and 88 into the second.
                while (!queue_.empty() && batch.size() < MostWritesPerCommit) {
                    batch.push_back(queue_.front());
                    queue_.pop_front();
                }
            }
            // Callers are woken after the commit and not after their own work, so an answer is not
            // given for something that may still be lost.
            CommitBatch(batch);
            for (Write *write : batch)
                write->done.set_value();
        }
    }

    // Runs each write in a savepoint of one transaction: a write that fails is taken back alone;
    // a failure of the transaction itself fails them all.
    void CommitBatch(const std::vector<Write *> &batch)
    {
        Connection &c = *writer_;
        try {
            // IMMEDIATE takes the write lock at once and waits for another process here, under the
            // busy timeout. A plain BEGIN would take it at the first write, where it may fail
            // after a read in the same transaction.
            c.Execute("BEGIN IMMEDIATE");
            for (Write *write : batch) {
                c.Execute("SAVEPOINT one_write");
                try {
                    write->work(c);
                    c.Execute("RELEASE one_write");
                } catch (...) {
                    write->failure = std::current_exception();
                    // Some errors, such as a full disk, make SQLite roll back the whole
                    // transaction. The savepoint and the earlier writes of the batch are then
                    // gone, so the failure must go to the outer handler and reach them all.
                    if (!c.InTransaction())
                        throw StoreUnavailable("SQLite took the transaction back");
                    // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then
                    // removes it, so that savepoints do not pile up over the batch.
                    c.Execute("ROLLBACK TO one_write");
                    c.Execute("RELEASE one_write");
                }
            }
            c.Execute("COMMIT");
        } catch (const std::exception &e) {
            // Ends the transaction so that the next batch can begin. An error of the rollback is
            // dropped, as the first failure is the one to report.
            if (c.InTransaction()) {
                try {
                    c.Execute("ROLLBACK");
                } catch (...) {
                }
            }
            // Replaces failures that single writes had of their own: with the transaction lost,
            // each caller in the batch learns that the store is unavailable and nothing was kept.
            const auto failure = std::make_exception_ptr(StoreUnavailable(e.what()));
            for (Write *write : batch)
                write->failure = failure;
        }
    }

    std::string path_;
    std::unique_ptr<Connection> writer_;
    std::thread thread_;
    // Guards the queue and the stopping flag. The reader pool has a lock of its own, so borrowing
    // a reader does not wait for writers that are queuing.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Write *> queue_;
    bool stopping_ = false;
    std::mutex readersMutex_;
    std::vector<std::unique_ptr<Connection>> readers_;
};

} // namespace

// Opens or creates the database and starts its write thread; throws StoreUnavailable when the file
// cannot be opened or its tables cannot be made.
std::unique_ptr<RecordStore> OpenSqliteStore(const std::string &path)
{
    return std::make_unique<SqliteStore>(path);
}

} // namespace server
