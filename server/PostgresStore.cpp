/*
 * Keeps sessions, their records, the studies' counters and states and the experimenter's sign-ins
 * in PostgreSQL, through libpq. Each public method hands its work to Read, InTransaction or Use,
 * which borrow a connection from a shared pool, run the work on it and give it back; results leave
 * the work through captured variables. Read may run its work a second time, while work in a
 * transaction runs at most once. Row locks inside the transactions put concurrent requests for one
 * study or session in order, so that several servers can share a database.
 */
#include "PostgresStore.h"

#include "results/RunEnd.h"

#include <condition_variable>
#include <libpq-fe.h>
#include <limits>
#include <mutex>
#include <vector>

namespace server {
namespace {

// Counts the connections in use as well as the idle ones. A thread that needs one beyond these
// waits in Acquire until another is given back.
constexpr std::size_t MostConnections = 16;

// The advisory lock lasts until the transaction ends, so two servers that start together make the
// tables one after the other. The columns pilot, heartbeat, withdrawn and last_pilot are not here:
// a new database gets them through ColumnUpgrades as well.
const char *const Schema = R"sql(
SELECT pg_advisory_xact_lock(7467261);
CREATE TABLE IF NOT EXISTS settings(name text PRIMARY KEY, value text NOT NULL);
CREATE TABLE IF NOT EXISTS experimenter_sessions(
  token_hash text PRIMARY KEY, csrf_hash text NOT NULL, expires bigint NOT NULL);
CREATE TABLE IF NOT EXISTS study_counters(study text PRIMARY KEY, last_subject bigint NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  id text PRIMARY KEY,
  study text NOT NULL,
  subject integer NOT NULL,
  token_hash text NOT NULL,
  parameters text NOT NULL,
  started text NOT NULL,
  ended text,
  trial_count integer NOT NULL,
  second_phase_trials integer NOT NULL DEFAULT 0,
  end_seq integer,
  imported boolean NOT NULL DEFAULT false,
  start_key text,
  lists_digest text,
  facts text,
  UNIQUE(study, subject));
CREATE TABLE IF NOT EXISTS study_lists(
  digest text PRIMARY KEY, test_items bytea NOT NULL, fillers bytea NOT NULL);
CREATE TABLE IF NOT EXISTS study_counts(
  study text NOT NULL, name text NOT NULL, count bigint NOT NULL, PRIMARY KEY(study, name));
CREATE TABLE IF NOT EXISTS records(
  session text NOT NULL REFERENCES sessions(id),
  seq integer NOT NULL,
  body bytea NOT NULL,
  received text NOT NULL,
  PRIMARY KEY(session, seq));
CREATE TABLE IF NOT EXISTS study_states(study text PRIMARY KEY, state text, pilot_key text);
CREATE TABLE IF NOT EXISTS withdrawals(
  id bigserial PRIMARY KEY, study text NOT NULL, subject integer NOT NULL,
  withdrawn text NOT NULL, how text NOT NULL);
)sql";

// Columns a database made by an earlier server gains. Each is added only where it is missing: an
// ALTER TABLE takes its table for itself even when it has nothing to do, which on a server
// started beside a running one would stall (or deadlock) that one's sessions.
struct ColumnUpgrade
{
    const char *table;
    const char *column;
    const char *definition;
};
// A column declared NOT NULL needs a default, since the rows a table already holds are given that
// value when it is added.
constexpr ColumnUpgrade ColumnUpgrades[] = {
    {"sessions", "start_key", "text"},
    {"sessions", "lists_digest", "text"},
    {"sessions", "facts", "text"},
    {"sessions", "pilot", "boolean NOT NULL DEFAULT false"},
    {"sessions", "heartbeat", "text"},
    {"sessions", "withdrawn", "text"},
    {"study_counters", "last_pilot", "bigint NOT NULL DEFAULT 0"},
};

// A parameter of a query: text, or bytes sent as they are (for bytea).
struct Param
{
    std::string value;
    bool binary = false;
};
Param Bytes(std::string value)
{
    return {std::move(value), true};
}

// Owns one libpq result and frees it once. It can be moved out of Run but not copied, as two
// owners would free the same result twice.
class Result
{
public:
    explicit Result(PGresult *result)
        : result_(result)
    {
    }
    ~Result() { PQclear(result_); }
    Result(Result &&other) noexcept
        : result_(other.result_)
    {
        // PQclear accepts null, so the destructor of the emptied object does nothing.
        other.result_ = nullptr;
    }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
    Result &operator=(Result &&) = delete;

    const PGresult *Get() const { return result_; }
    int Rows() const { return PQntuples(result_); }
    // A NULL comes as empty text too. Queries that may meet one use coalesce, or the caller asks
    // IsNull.
    std::string Text(int row, int column) const { return PQgetvalue(result_, row, column); }
    bool IsNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
    // stoll throws on empty text, so a column that can be NULL must be tested first, as AppendIn
    // does with end_seq.
    std::int64_t Integer(int row, int column) const { return std::stoll(Text(row, column)); }
    // A bytea column, which comes in its text form.
    std::string BytesAt(int row, int column) const
    {
        // libpq allocates the decoded bytes, and they must go back through PQfreemem. The length
        // is passed on to the string, so zero bytes inside a record survive.
        std::size_t length = 0;
        unsigned char *bytes = PQunescapeBytea(
            reinterpret_cast<const unsigned char *>(PQgetvalue(result_, row, column)), &length);
        if (bytes == nullptr)
            throw StoreUnavailable("PostgreSQL: out of memory");
        std::string text(reinterpret_cast<const char *>(bytes), length);
        PQfreemem(bytes);
        return text;
    }
    int Changed() const
    {
        const char *count = PQcmdTuples(result_);
        // The count is empty text for a command that has none, which stoi would throw on.
        return count[0] == '\0' ? 0 : std::stoi(count);
    }

private:
    PGresult *result_;
};

// Owns one libpq connection. It has no lock of its own: the pool lends it to one thread at a time,
// which libpq requires.
class Connection
{
public:
    explicit Connection(const std::string &address)
    {
        // A database that does not answer is told within seconds, not after the system's wait.
        const char *keywords[] = {"dbname", "connect_timeout", nullptr};
        const char *values[] = {address.c_str(), "5", nullptr};
        // The last argument lets dbname hold a whole connection string or URI, so address can be
        // either of these or a plain database name.
        connection_ = PQconnectdbParams(keywords, values, 1);
        if (PQstatus(connection_) != CONNECTION_OK) {
            // The message belongs to the connection and must be copied before PQfinish frees it. A
            // failed connection has to be finished here, because the destructor does not run when
            // the constructor throws.
            const std::string message = PQerrorMessage(connection_);
            PQfinish(connection_);
            throw StoreUnavailable("PostgreSQL cannot be reached: " + message);
        }
    }
    ~Connection() { PQfinish(connection_); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // This is what libpq learned from the last call, not a fresh test: a connection whose server
    // went away while it lay idle still looks whole until it is used.
    bool Broken() const { return PQstatus(connection_) != CONNECTION_OK; }

    Result Run(const char *sql, const std::vector<Param> &params = {})
    {
        std::vector<const char *> values;
        std::vector<int> lengths, formats;
        for (const Param &p : params) {
            // libpq reads a text parameter up to its terminating zero and a binary one by its
            // length. The pointers lead into params, which has to stay unchanged until the call
            // returns.
            values.push_back(p.value.data());
            lengths.push_back(static_cast<int>(p.value.size()));
            formats.push_back(p.binary ? 1 : 0);
        }
        // No parameter types are given, so the server infers them from the statement; that is why
        // numbers and booleans can be sent as text. The final 0 asks for results as text, which
        // Text, Integer and BytesAt rely on. One call takes a single statement.
        Result result(PQexecParams(connection_, sql, static_cast<int>(params.size()), nullptr,
                                   values.data(), lengths.data(), formats.data(), 0));
        Check(result);
        return result;
    }

    void RunScript(const char *sql)
    {
        // PQexec accepts several statements in one string, which PQexecParams does not, but it
        // takes no parameters.
        Result result(PQexec(connection_, sql));
        Check(result);
    }

private:
    void Check(const Result &result)
    {
        // A null result, which libpq gives when out of memory, has the status of a fatal error and
        // so throws as well.
        const ExecStatusType status = PQresultStatus(result.Get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw StoreUnavailable(std::string("PostgreSQL: ") + PQerrorMessage(connection_));
    }

    PGconn *connection_ = nullptr;
};

// Work that failed on a dead connection before it changed anything in the database.
struct NothingDone
{
};

// Work that needs both a study's counter row and its sessions locks the counter first, as
// StartSession and Import do. A method that took them the other way round could deadlock with
// these.
class PostgresStore final : public RecordStore
{
public:
    explicit PostgresStore(const std::string &address)
        : address_(address)
    {
        // Tables and columns come in one transaction, so a start that fails midway leaves the
        // database as it was. If the database cannot be reached the constructor throws, and there
        // is no store.
        InTransaction([](Connection &c) {
            c.RunScript(Schema);
            std::vector<const ColumnUpgrade *> missing;
            for (const ColumnUpgrade &u : ColumnUpgrades)
                if (c.Run("SELECT 1 FROM information_schema.columns WHERE table_schema = "
                          "current_schema() AND table_name = $1 AND column_name = $2",
                          {{u.table}, {u.column}})
                        .Rows()
                    == 0)
                    missing.push_back(&u);
            if (missing.empty())
                return;
            // In the order a session's start takes them, so that a server running meanwhile
            // waits for the upgrade rather than deadlocking with it.
            c.Run("LOCK TABLE study_counters, sessions IN ACCESS EXCLUSIVE MODE");
            // Names of tables and columns cannot be query parameters, so they are joined into the
            // text. They come from the constant table above and from nowhere else.
            for (const ColumnUpgrade *u : missing)
                c.Run((std::string("ALTER TABLE ") + u->table + " ADD COLUMN IF NOT EXISTS "
                       + u->column + " " + u->definition)
                          .c_str());
        });
    }

    std::int32_t StartSession(const NewSession &s) override
    {
        std::int32_t subject = 0;
        InTransaction([&](Connection &c) {
            if (!s.startKey.empty()) {
                // The study's counter row held first: the same start sent twice at once waits
                // here for the first, and then finds its session.
                c.Run("INSERT INTO study_counters(study, last_subject) VALUES($1, 0) "
                      "ON CONFLICT(study) DO UPDATE SET last_subject = study_counters.last_subject",
                      {{s.study}});
                // With the counter row locked, a start sent again finds the session that the first
                // one made. It gets that session's number back, and neither a second session nor a
                // new number is made.
                const Result kept
                    = c.Run("SELECT study, subject, coalesce(start_key, '') FROM sessions "
                            "WHERE id = $1",
                            {{s.id}});
                if (kept.Rows() > 0) {
                    // The same id with another study or another key is not a repeat. A session
                    // kept without a key reads as '' here and cannot match, since startKey is not
                    // empty in this branch.
                    if (kept.Text(0, 0) != s.study || kept.Text(0, 2) != s.startKey)
                        throw StartKeyTaken("this key started a session of another study");
                    subject = static_cast<std::int32_t>(kept.Integer(0, 1));
                    return;
                }
            }
            // The number is drawn in the transaction that inserts the session, so a failed insert
            // gives it back: with the counter at 7 the start draws 8, and after a rollback the
            // counter is 7 again. A database sequence would leave a gap.
            subject = s.pilot ? NextPilot(c, s.study) : NextSubject(c, s.study);
            c.Run("INSERT INTO sessions(id, study, subject, token_hash, parameters, started, "
                  "trial_count, start_key, pilot, facts) VALUES($1, $2, $3, $4, $5, $6, $7, "
                  "nullif($8, ''), $9, nullif($10, ''))",
                  {{s.id},
                   {s.study},
                   {std::to_string(subject)},
                   {s.tokenHash},
                   {ParametersToJson(s.parameters)},
                   {s.started},
                   {std::to_string(s.trialCount)},
                   {s.startKey},
                   {s.pilot ? "true" : "false"},
                   {s.facts}});
            if (!s.listsDigest.empty()) {
                // The files are stored once under their digest, however many sessions use them.
                // The session is then given the digest, by which ListFiles finds them again.
                c.Run("INSERT INTO study_lists(digest, test_items, fillers) VALUES($1, $2, $3) "
                      "ON CONFLICT(digest) DO NOTHING",
                      {{s.listsDigest}, Bytes(s.testItemsFile), Bytes(s.fillersFile)});
                c.Run("UPDATE sessions SET lists_digest = $2 WHERE id = $1",
                      {{s.id}, {s.listsDigest}});
            }
        });
        return subject;
    }

    std::optional<KeptListFiles> ListFiles(const std::string &digest) override
    {
        std::optional<KeptListFiles> files;
        Read([&](Connection &c) {
            const Result r = c.Run("SELECT test_items, fillers FROM study_lists WHERE digest = $1",
                                   {{digest}});
            if (r.Rows() > 0)
                files = KeptListFiles {r.BytesAt(0, 0), r.BytesAt(0, 1)};
        });
        return files;
    }

    std::optional<SessionInfo> FindSession(const std::string &id) override
    {
        std::optional<SessionInfo> info;
        Read([&](Connection &c) {
            // The columns stand in the order of SessionInfo's members, which are filled by
            // position below, so a change to one needs the same change to the other. Booleans
            // arrive as "t" or "f". A withdrawn session is found too, marked as such in the last
            // column.
            const Result r = c.Run("SELECT study, subject, token_hash, trial_count, "
                                   "ended IS NOT NULL, coalesce(lists_digest, ''), parameters, "
                                   "pilot, withdrawn IS NOT NULL FROM sessions WHERE id = $1",
                                   {{id}});
            if (r.Rows() == 0)
                return;
            info = SessionInfo {id,
                                r.Text(0, 0),
                                static_cast<std::int32_t>(r.Integer(0, 1)),
                                r.Text(0, 2),
                                static_cast<std::int32_t>(r.Integer(0, 3)),
                                r.Text(0, 4) == "t",
                                r.Text(0, 5),
                                ParametersFromJson(r.Text(0, 6)),
                                r.Text(0, 7) == "t",
                                r.Text(0, 8) == "t"};
        });
        return info;
    }

    AppendResult Append(const std::string &sessionId, std::int32_t seq, const std::string &record,
                        bool secondPhaseTrial, const std::string &now) override
    {
        AppendResult result;
        InTransaction([&](Connection &c) {
            result = AppendIn(c, sessionId, seq, record, secondPhaseTrial, now);
        });
        return result;
    }

    std::vector<std::int32_t> StoredNumbers(const std::string &sessionId) override
    {
        std::vector<std::int32_t> numbers;
        // The vector is filled after the query has succeeded, so if Read has to run the work again
        // it starts from an empty one. The other reads that collect rows keep to the same order.
        Read([&](Connection &c) {
            const Result r
                = c.Run("SELECT seq FROM records WHERE session = $1 ORDER BY seq", {{sessionId}});
            for (int i = 0; i < r.Rows(); ++i)
                numbers.push_back(static_cast<std::int32_t>(r.Integer(i, 0)));
        });
        return numbers;
    }

    void ForEachRecord(const std::string &study,
                       const std::function<void(const std::string &)> &take, bool pilots) override
    {
        Read([&](Connection &c) {
            // Subjects come first in rising order, then pilots counting away from zero: 1, 2, 3,
            // -1, -2. The whole result is in memory before the first call of take. The connection
            // stays borrowed meanwhile, so a take that used the store would need a second one from
            // the pool.
            const Result r = c.Run(
                "SELECT r.body FROM records r JOIN sessions s ON r.session = s.id "
                "WHERE s.study = $1 AND ($2 OR NOT s.pilot) "
                "ORDER BY s.pilot, CASE WHEN s.pilot THEN -s.subject ELSE s.subject END, r.seq",
                {{study}, {pilots ? "true" : "false"}});
            for (int i = 0; i < r.Rows(); ++i)
                take(r.BytesAt(i, 0));
        });
    }

    std::vector<SessionRow> Sessions(const std::string &study) override
    {
        std::vector<SessionRow> rows;
        Read([&](Connection &c) {
            // The LEFT JOIN keeps a session that has no record yet: its count and highest number
            // are 0, and it was last heard from when it started. Grouping by the primary key is
            // enough for the other columns of sessions to be selected as they are.
            const Result r
                = c.Run("SELECT s.subject, s.id, s.parameters, s.started, coalesce(s.ended, ''), "
                        "s.imported, count(r.seq), coalesce(max(r.seq), 0), "
                        "coalesce(max(r.received), s.started), s.pilot, "
                        "coalesce(s.heartbeat, ''), coalesce(s.facts, '') "
                        "FROM sessions s LEFT JOIN records r ON r.session = s.id "
                        "WHERE s.study = $1 AND s.withdrawn IS NULL GROUP BY s.id "
                        "ORDER BY s.pilot, CASE WHEN s.pilot THEN -s.subject ELSE s.subject END",
                        {{study}});
            for (int i = 0; i < r.Rows(); ++i) {
                SessionRow row;
                // The column numbers follow the order of the SELECT above and must move with it.
                row.subject = static_cast<std::int32_t>(r.Integer(i, 0));
                row.id = r.Text(i, 1);
                row.parameters = ParametersFromJson(r.Text(i, 2));
                row.started = r.Text(i, 3);
                row.ended = r.Text(i, 4);
                row.imported = r.Text(i, 5) == "t";
                row.records = r.Integer(i, 6);
                row.lastSeq = r.Integer(i, 7);
                row.lastHeard = r.Text(i, 8);
                row.pilot = r.Text(i, 9) == "t";
                row.heartbeat = r.Text(i, 10);
                row.facts = r.Text(i, 11);
                rows.push_back(std::move(row));
            }
        });
        return rows;
    }

    std::int64_t EndedSubjects(const std::string &study) override
    {
        std::int64_t count = 0;
        Read([&](Connection &c) {
            // An aggregate without GROUP BY gives one row even when no session matches, so row 0
            // can be read without a check.
            count = c.Run("SELECT count(*) FROM sessions WHERE study = $1 AND ended IS NOT NULL "
                          "AND NOT pilot AND NOT imported AND withdrawn IS NULL",
                          {{study}})
                        .Integer(0, 0);
        });
        return count;
    }

    bool Heartbeat(const std::string &sessionId, const std::string &now) override
    {
        bool kept = false;
        // SET LOCAL ends with the transaction, which is why a single update is wrapped in one: the
        // connection goes back to the pool with its usual setting.
        InTransaction([&](Connection &c) {
            // A heartbeat lost in a crash of the database is worth nothing: it does not wait for
            // the disk, as the records' commits do.
            c.Run("SET LOCAL synchronous_commit TO OFF");
            // No row changed means that the id is unknown or the session withdrawn, and the caller
            // gets false.
            kept = c.Run("UPDATE sessions SET heartbeat = $2 WHERE id = $1 AND withdrawn IS NULL",
                         {{sessionId}, {now}})
                       .Changed()
                > 0;
        });
        return kept;
    }

    StudyControl ControlOf(const std::string &study, const std::string &candidateKey) override
    {
        StudyControl control;
        // The plain read comes first because the key is there on nearly every call after the
        // first; the write below, which locks the row, is then not needed.
        Read([&](Connection &c) {
            const Result r = c.Run("SELECT coalesce(state, ''), coalesce(pilot_key, '') FROM "
                                   "study_states WHERE study = $1",
                                   {{study}});
            if (r.Rows() > 0)
                control = {r.Text(0, 0), r.Text(0, 1)};
        });
        if (!control.pilotKey.empty())
            return control;
        InTransaction([&](Connection &c) {
            // Two callers may both have found no key. The first insert wins, and coalesce makes
            // the second keep that key and return it, so both get the same one. A row that
            // SetStudyState made without a key is completed here, its state untouched.
            const Result r = c.Run("INSERT INTO study_states(study, pilot_key) VALUES($1, $2) "
                                   "ON CONFLICT(study) DO UPDATE SET pilot_key = "
                                   "coalesce(study_states.pilot_key, excluded.pilot_key) "
                                   "RETURNING coalesce(state, ''), pilot_key",
                                   {{study}, {candidateKey}});
            control = {r.Text(0, 0), r.Text(0, 1)};
        });
        return control;
    }

    void SetStudyState(const std::string &study, const std::string &state) override
    {
        // One statement commits by itself and needs no BEGIN. If the connection breaks it is not
        // run again, and the caller gets StoreUnavailable. An empty state is stored as NULL, which
        // hands the decision back to the study's settings; the pilot key stays as it is.
        Use([&](Connection &c) {
            c.Run("INSERT INTO study_states(study, state) VALUES($1, nullif($2, '')) "
                  "ON CONFLICT(study) DO UPDATE SET state = excluded.state",
                  {{study}, {state}});
        });
    }

    bool Withdraw(const std::string &study, std::int32_t subject, const std::string &now,
                  const std::string &how) override
    {
        bool withdrawn = false;
        InTransaction([&](Connection &c) {
            const std::string number = std::to_string(subject);
            // FOR UPDATE makes this wait for a record being appended to the session. An append
            // that comes later waits here in turn, then finds the session withdrawn and stores
            // nothing, so no record can slip in behind the DELETE.
            const Result session = c.Run("SELECT id FROM sessions WHERE study = $1 AND subject = "
                                         "$2 AND withdrawn IS NULL FOR UPDATE",
                                         {{study}, {number}});
            if (session.Rows() == 0)
                return;
            const std::string id = session.Text(0, 0);
            c.Run("DELETE FROM records WHERE session = $1", {{id}});
            // The row itself stays, so that its number remains taken. With the token hash emptied,
            // the session keeps no hash for a token to match.
            c.Run("UPDATE sessions SET parameters = '[]', token_hash = '', heartbeat = NULL, "
                  "withdrawn = $2 WHERE id = $1",
                  {{id}, {now}});
            // Logged in the same transaction, so a withdrawal and its entry in the log exist
            // together or not at all.
            c.Run("INSERT INTO withdrawals(study, subject, withdrawn, how) VALUES($1, $2, $3, $4)",
                  {{study}, {number}, {now}, {how}});
            withdrawn = true;
        });
        return withdrawn;
    }

    std::vector<Withdrawal> Withdrawals(const std::string &study) override
    {
        std::vector<Withdrawal> log;
        Read([&](Connection &c) {
            // The serial id gives the order in which the entries were made, also for two with the
            // same time.
            const Result r = c.Run("SELECT subject, withdrawn, how FROM withdrawals WHERE study = "
                                   "$1 ORDER BY id",
                                   {{study}});
            for (int i = 0; i < r.Rows(); ++i)
                log.push_back({study, static_cast<std::int32_t>(r.Integer(i, 0)), r.Text(i, 1),
                               r.Text(i, 2)});
        });
        return log;
    }

    bool Import(const std::string &study,
                const std::vector<std::pair<std::int32_t, std::vector<std::string>>> &subjects,
                std::int32_t nextAfter, const std::string &now) override
    {
        bool imported = false;
        InTransaction([&](Connection &c) {
            // Two imports of one study at once: the counter row keeps the second waiting.
            c.Run("INSERT INTO study_counters(study, last_subject) VALUES($1, 0) "
                  "ON CONFLICT(study) DO UPDATE SET last_subject = study_counters.last_subject",
                  {{study}});
            // Any session at all blocks the import, be it a pilot's or a withdrawn one, so
            // importing twice changes nothing and answers false. The lines below go in as a whole:
            // an error at one of them rolls back the entire import.
            if (c.Run("SELECT 1 FROM sessions WHERE study = $1 LIMIT 1", {{study}}).Rows() > 0)
                return;
            for (const auto &[subject, lines] : subjects) {
                // Subject 7 of a study named demo gets the id "imported-demo-7". The session
                // starts and ends at the same moment, and AppendIn passes over imported sessions,
                // so nothing can be added later.
                const std::string id = "imported-" + study + "-" + std::to_string(subject);
                c.Run("INSERT INTO sessions(id, study, subject, token_hash, parameters, started, "
                      "ended, trial_count, imported) VALUES($1, $2, $3, '', '[]', $4, $4, 0, true)",
                      {{id}, {study}, {std::to_string(subject)}, {now}});
                // Raised before each use, so the lines are numbered from 1.
                std::int64_t seq = 0;
                for (const std::string &line : lines)
                    c.Run("INSERT INTO records(session, seq, body, received) "
                          "VALUES($1, $2, $3, $4)",
                          {{id}, {std::to_string(++seq)}, Bytes(line), {now}});
            }
            // greatest keeps the counter from going back. After an import with nextAfter 40 into a
            // new study, the next subject is number 41.
            c.Run("UPDATE study_counters SET last_subject = greatest(last_subject, $2) "
                  "WHERE study = $1",
                  {{study}, {std::to_string(nextAfter)}});
            imported = true;
        });
        return imported;
    }

    std::optional<std::string> SecretHash() override
    {
        std::optional<std::string> hash;
        Read([&](Connection &c) {
            const Result r = c.Run("SELECT value FROM settings WHERE name = 'experimenter_secret'");
            if (r.Rows() > 0)
                hash = r.Text(0, 0);
        });
        return hash;
    }

    bool SetSecretHash(const std::string &hash, bool replace) override
    {
        bool kept = false;
        InTransaction([&](Connection &c) {
            // Without replace, a hash already kept stays, no row changes and the caller gets
            // false.
            const Result r = c.Run(
                replace ? "INSERT INTO settings(name, value) VALUES('experimenter_secret', $1) "
                          "ON CONFLICT(name) DO UPDATE SET value = excluded.value"
                        : "INSERT INTO settings(name, value) VALUES('experimenter_secret', $1) "
                          "ON CONFLICT(name) DO NOTHING",
                {{hash}});
            kept = r.Changed() > 0;
            // Sign-ins made with the former secret end in the same transaction, so there is no
            // moment at which the new secret holds and they still count.
            if (replace && kept)
                c.Run("DELETE FROM experimenter_sessions");
        });
        return kept;
    }

    void Ping() override
    {
        Read([](Connection &c) { c.Run("SELECT 1"); });
    }

    void KeepExperimenterSession(const ExperimenterSession &session) override
    {
        InTransaction([&](Connection &c) {
            // Clears out old sign-ins whenever a new one is kept. Taking SignInSeconds off the new
            // expiry gives the present time, provided the caller set the expiry that far ahead:
            // were SignInSeconds 1000 and the expiry 5000, rows that expired at 4000 or before
            // would go.
            c.Run("DELETE FROM experimenter_sessions WHERE expires <= $1",
                  {{std::to_string(session.expires - SignInSeconds)}});
            c.Run("INSERT INTO experimenter_sessions(token_hash, csrf_hash, expires) "
                  "VALUES($1, $2, $3)",
                  {{session.tokenHash}, {session.csrfHash}, {std::to_string(session.expires)}});
        });
    }

    std::optional<ExperimenterSession>
    FindExperimenterSession(const std::string &tokenHash) override
    {
        std::optional<ExperimenterSession> session;
        Read([&](Connection &c) {
            // The query does not look at the time, so a sign-in that has run out can still be
            // found here. Its expiry is handed over for the caller to compare.
            const Result r = c.Run(
                "SELECT csrf_hash, expires FROM experimenter_sessions WHERE token_hash = $1",
                {{tokenHash}});
            if (r.Rows() > 0)
                session = ExperimenterSession {tokenHash, r.Text(0, 0), r.Integer(0, 1)};
        });
        return session;
    }

    void EndExperimenterSession(const std::string &tokenHash) override
    {
        Use([&](Connection &c) {
            // A hash that is not there deletes nothing and is no error, so signing out twice does
            // no harm.
            c.Run("DELETE FROM experimenter_sessions WHERE token_hash = $1", {{tokenHash}});
        });
    }

    void Count(const std::string &study, const std::string &what) override
    {
        InTransaction([&](Connection &c) {
            // The database does the adding, under the row's lock, so two counts at once give two.
            // Reading the number here and writing it back could lose one.
            c.Run("INSERT INTO study_counts(study, name, count) VALUES($1, $2, 1) "
                  "ON CONFLICT(study, name) DO UPDATE SET count = study_counts.count + 1",
                  {{study}, {what}});
        });
    }

    std::vector<std::pair<std::string, std::int64_t>> Counts(const std::string &study) override
    {
        std::vector<std::pair<std::string, std::int64_t>> counts;
        Read([&](Connection &c) {
            const Result r = c.Run(
                "SELECT name, count FROM study_counts WHERE study = $1 ORDER BY name", {{study}});
            for (int i = 0; i < r.Rows(); ++i)
                counts.emplace_back(r.Text(i, 0), r.Integer(i, 1));
        });
        return counts;
    }

    bool MergeFacts(const std::string &sessionId,
                    const std::function<std::string(const std::string &)> &merge) override
    {
        bool found = false;
        InTransaction([&](Connection &c) {
            // The lock is held from this read to the commit, so two merges into one session follow
            // each other and the second sees the facts of the first. merge gets empty text when
            // there are none yet. It runs under the lock, so it should be quick and must not
            // change the same session through the store, which would wait for this very
            // transaction.
            const Result kept = c.Run(
                "SELECT coalesce(facts, '') FROM sessions WHERE id = $1 FOR UPDATE", {{sessionId}});
            if (kept.Rows() == 0)
                return;
            found = true;
            c.Run("UPDATE sessions SET facts = $2 WHERE id = $1",
                  {{sessionId}, {merge(kept.Text(0, 0))}});
        });
        return found;
    }

private:
    // The first subject of a study gets 1. The upsert locks the counter row until the transaction
    // ends, so starts in one study draw their numbers one after another, while other studies go
    // on.
    static std::int32_t NextSubject(Connection &c, const std::string &study)
    {
        const Result counter = c.Run(
            "INSERT INTO study_counters(study, last_subject) VALUES($1, 1) "
            "ON CONFLICT(study) DO UPDATE SET last_subject = study_counters.last_subject + 1 "
            "RETURNING last_subject",
            {{study}});
        const std::int64_t number = counter.Integer(0, 0);
        // The counter is wider than a subject number, so passing 2147483647 shows here instead of
        // wrapping round. The throw rolls the step back, and the counter stays at the highest
        // number.
        if (number > std::numeric_limits<std::int32_t>::max())
            throw SubjectNumbersUsedUp("the study has used up its subject numbers");
        return static_cast<std::int32_t>(number);
    }

    // One below the last pilot's number and below every number the study holds: a pilot never
    // shares a number with a subject, nor with one withdrawn.
    static std::int32_t NextPilot(Connection &c, const std::string &study)
    {
        // Makes sure that the row exists, as the UPDATE below would otherwise return nothing to
        // read.
        c.Run("INSERT INTO study_counters(study, last_subject) VALUES($1, 0) "
              "ON CONFLICT(study) DO UPDATE SET last_subject = study_counters.last_subject",
              {{study}});
        // With last_pilot at -2 and the lowest number in the study 5, the least of -2, 0 and 5 is
        // -2 and the pilot gets -3. Had an import brought in a subject -7, the pilot would get -8.
        // Withdrawn sessions count towards the minimum, as their rows remain.
        const Result counter
            = c.Run("UPDATE study_counters SET last_pilot = least(last_pilot, 0, coalesce((SELECT "
                    "min(subject) FROM sessions WHERE study = $1), 0)) - 1 WHERE study = $1 "
                    "RETURNING last_pilot",
                    {{study}});
        const std::int64_t number = counter.Integer(0, 0);
        // The lowest number allowed is -2147483647, one above the smallest of the type, so that
        // the -s.subject in the ORDER BY clauses stays within an integer.
        if (number < -std::numeric_limits<std::int32_t>::max())
            throw SubjectNumbersUsedUp("the study has used up its pilot numbers");
        return static_cast<std::int32_t>(number);
    }

    // Must run inside a transaction: the row lock taken by its first query is what lets the later
    // steps trust the counts and the end that were read.
    static AppendResult AppendIn(Connection &c, const std::string &sessionId, std::int32_t seq,
                                 const std::string &record, bool secondPhaseTrial,
                                 const std::string &now)
    {
        const std::string number = std::to_string(seq);
        const Result session
            = c.Run("SELECT trial_count, second_phase_trials, end_seq, ended IS NOT NULL "
                    "FROM sessions WHERE id = $1 AND NOT imported AND withdrawn IS NULL FOR UPDATE",
                    {{sessionId}});
        if (session.Rows() == 0)
            return {AppendOutcome::NoSession, false};
        const std::int64_t trialCount = session.Integer(0, 0);
        const std::int64_t secondPhaseTrials = session.Integer(0, 1);
        // 0 stands for no end yet; the value is used just where ended is true.
        const std::int64_t endSeq = session.IsNull(0, 2) ? 0 : session.Integer(0, 2);
        const bool ended = session.Text(0, 3) == "t";

        // Decides what a record sent again is worth. The same bytes under the same number count as
        // stored, so a client that lost the answer can repeat the request; other bytes are refused
        // and the first record stays. A repeat of the record that ended the run reports the end
        // again.
        const auto compareKept = [&]() -> std::optional<AppendResult> {
            const Result kept = c.Run("SELECT body FROM records WHERE session = $1 AND seq = $2",
                                      {{sessionId}, {number}});
            if (kept.Rows() == 0)
                return std::nullopt;
            if (kept.BytesAt(0, 0) != record)
                return AppendResult {AppendOutcome::OtherRecordUnderSeq, false};
            return AppendResult {AppendOutcome::Stored, ended && seq == endSeq};
        };
        // A run that ended at number 40 takes nothing new from 41 on, but a missing 38 may still
        // arrive late and goes on to the insert.
        if (ended && seq > endSeq) {
            if (auto kept = compareKept())
                return *kept;
            return {AppendOutcome::SessionEnded, false};
        }
        const Result insert = c.Run("INSERT INTO records(session, seq, body, received) "
                                    "VALUES($1, $2, $3, $4) ON CONFLICT DO NOTHING",
                                    {{sessionId}, {number}, Bytes(record), {now}});
        // No row changed, so the number is already held and the kept record decides. The trial
        // count is left alone on this path, which keeps a repeat from counting twice.
        if (insert.Changed() == 0)
            return compareKept().value_or(AppendResult {AppendOutcome::OtherRecordUnderSeq, false});
        if (!secondPhaseTrial)
            return {AppendOutcome::Stored, false};
        // The count is the one from before this record. After the end, a late second-phase trial
        // still raises it but leaves ended and end_seq as they were.
        const bool endsRun = !ended && EndsTheRun(secondPhaseTrials, trialCount);
        if (endsRun)
            c.Run("UPDATE sessions SET second_phase_trials = second_phase_trials + 1, "
                  "ended = $2, end_seq = $3 WHERE id = $1",
                  {{sessionId}, {now}, {number}});
        else
            c.Run("UPDATE sessions SET second_phase_trials = second_phase_trials + 1 WHERE id = $1",
                  {{sessionId}});
        return {AppendOutcome::Stored, endsRun};
    }

    // Runs work on a connection of the pool. A connection that broke is closed, and the next
    // use opens a fresh one: a database that restarted is reached again without a restart here.
    // A connection kept idle may have died meanwhile (the database restarted): work that failed
    // on one before it changed anything runs once more on a fresh connection.
    template<typename Work> void Use(Work &&work)
    {
        for (int attempt = 0;; ++attempt) {
            bool reused = false;
            // Outside the try: when this throws there is no connection to give back.
            std::unique_ptr<Connection> c = Acquire(reused);
            try {
                work(*c);
                Release(std::move(c));
                return;
            } catch (const NothingDone &) {
                // Must be asked before Release, which takes the connection away. A fresh
                // connection that breaks is not a matter of one gone stale in the pool, so it
                // earns no second attempt.
                const bool again = reused && attempt == 0 && c->Broken();
                Release(std::move(c));
                if (!again)
                    throw StoreUnavailable("PostgreSQL: the connection to the database was lost");
            } catch (...) {
                // Whatever went wrong, the connection has to go back. One kept out would count in
                // open_ for good, and after enough of them Acquire would wait without end.
                Release(std::move(c));
                throw;
            }
        }
    }

    // Reads change nothing, so any read on a connection that broke may run again.
    template<typename Work> void Read(Work &&work)
    {
        // The work has to bear being run twice. An error on a connection that still stands, such
        // as a faulty statement, is passed on and not tried again.
        Use([&](Connection &c) {
            try {
                work(c);
            } catch (const StoreUnavailable &) {
                if (c.Broken())
                    throw NothingDone();
                throw;
            }
        });
    }

    template<typename Work> void InTransaction(Work &&work)
    {
        // A connection that proves dead at BEGIN has done nothing, so Use may start over. After
        // that there is no second run: when the connection breaks during COMMIT, nobody here can
        // tell whether the changes were kept, and repeating them could count or store something
        // twice.
        Use([&](Connection &c) {
            try {
                c.Run("BEGIN");
            } catch (const StoreUnavailable &) {
                if (c.Broken())
                    throw NothingDone();
                throw;
            }
            try {
                work(c);
                c.Run("COMMIT");
            } catch (...) {
                // Without the ROLLBACK the connection would return to the pool inside a failed
                // transaction and spoil the next user's work. An error from it is swallowed so
                // that the first one reaches the caller. On a broken connection the server rolls
                // back by itself.
                if (!c.Broken()) {
                    try {
                        c.Run("ROLLBACK");
                    } catch (...) {
                    }
                }
                throw;
            }
        });
    }

    std::unique_ptr<Connection> Acquire(bool &reused)
    {
        {
            std::unique_lock lock(mutex_);
            freed_.wait(lock, [this] { return !idle_.empty() || open_ < MostConnections; });
            reused = !idle_.empty();
            if (reused) {
                // The one given back last is taken first.
                std::unique_ptr<Connection> c = std::move(idle_.back());
                idle_.pop_back();
                return c;
            }
            // The place is taken under the lock, before connecting. Connecting can last seconds
            // and is done without the lock, so others can still borrow and return, and the limit
            // holds all the same.
            ++open_;
        }
        try {
            return std::make_unique<Connection>(address_);
        } catch (...) {
            std::lock_guard lock(mutex_);
            // Gives the reserved place back and wakes one waiting thread, which may now try to
            // connect itself.
            --open_;
            freed_.notify_one();
            throw;
        }
    }

    void Release(std::unique_ptr<Connection> c)
    {
        std::lock_guard lock(mutex_);
        // A broken connection is not kept. Its place is freed, and it is closed when c goes out of
        // scope. Either way one waiting thread can go on, with this connection or with a new one.
        if (c->Broken())
            --open_;
        else
            idle_.push_back(std::move(c));
        freed_.notify_one();
    }

    std::string address_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Connection>> idle_;
    // Connections in use, idle or just being opened; those in idle_ are part of it. Both are
    // touched under mutex_ alone.
    std::size_t open_ = 0;
};

} // namespace

std::unique_ptr<RecordStore> OpenPostgresStore(const std::string &address)
{
    // Connects at once and prepares the tables, so an unreachable database shows here as
    // StoreUnavailable and not at the first request.
    return std::make_unique<PostgresStore>(address);
}

} // namespace server
