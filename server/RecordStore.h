#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace server {

// The database cannot be reached or cannot take a write: the request may be sent again later.
class StoreUnavailable : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A study's subject number would go past the largest whole number a record holds.
class SubjectNumbersUsedUp : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A session start sent again under its key names a session of another study.
class StartKeyTaken : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

using RecruitingParameters = std::vector<std::pair<std::string, std::string>>;

struct NewSession
{
    std::string study;
    std::string id;
    // The hash of the session's token; the token itself is never kept.
    std::string tokenHash;
    RecruitingParameters parameters;
    std::int32_t trialCount = 0;
    std::string started; // UTC, ISO 8601
    // The hash of the key the page sent with the start, so that the start sent again (its answer
    // lost) gets the same session; empty when it sent none. The id is then made from the key.
    std::string startKey;
    // The version of the study's lists the session runs: their digest and the two files, kept
    // once for every session of that version.
    std::string listsDigest;
    std::string testItemsFile;
    std::string fillersFile;
    // Started through the study's pilot link: numbered -1, -2, ... apart from the subjects.
    bool pilot = false;
    // What the page told of the browser and of what came before the run (a JSON object, as
    // SessionFacts.h reads it); empty when it told nothing.
    std::string facts;
};

struct SessionInfo
{
    std::string id;
    std::string study;
    std::int32_t subject = 0;
    std::string tokenHash;
    std::int32_t trialCount = 0;
    bool ended = false;
    // The version of the lists the session started with; empty for a session kept before
    // sessions kept it, or imported from a Results.txt.
    std::string listsDigest;
    RecruitingParameters parameters;
    bool pilot = false;
    // The subject withdrew: the records and parameters are gone, nothing more is taken.
    bool withdrawn = false;
};

// The two list files of one version of a study's lists.
struct KeptListFiles
{
    std::string testItems;
    std::string fillers;
};

enum class AppendOutcome {
    Stored, // kept now, or kept before with the same body
    OtherRecordUnderSeq, // another record is already kept under this number
    SessionEnded, // the run has ended; nothing after its last record is taken
    NoSession,
};

struct AppendResult
{
    AppendOutcome outcome = AppendOutcome::NoSession;
    // The record is the one that ended the run (now or when it was first sent).
    bool endedRun = false;
};

struct SessionRow
{
    std::int32_t subject = 0;
    std::string id;
    RecruitingParameters parameters;
    std::string started;
    std::string ended; // empty while the run goes on
    // When the last record that was kept arrived, or the start when none has.
    std::string lastHeard;
    std::int64_t records = 0;
    // The highest record number kept; 0 when none is.
    std::int64_t lastSeq = 0;
    bool imported = false;
    bool pilot = false;
    // When the page last sent its heartbeat (UTC); empty when it never has.
    std::string heartbeat;
    // The session's facts (NewSession::facts), as updated since; empty when there are none.
    std::string facts;
};

// What the server keeps of a study beside its folder: the state the experimenter set (overriding
// online.json's), and the key of its pilot link.
struct StudyControl
{
    std::string state; // "open", "closed", or empty: online.json's (or open) holds
    std::string pilotKey;
};

// One subject withdrawn: when and who, and how they were found (a subject number, or the name
// of the recruiting parameter that named them), never their data.
struct Withdrawal
{
    std::string study;
    std::int32_t subject = 0;
    std::string when; // UTC
    std::string how;
};

// An experimenter signed in: the hashes of the token that stands for the secret until it expires,
// and of the token a page must show with every change it asks for.
// How long a sign-in lasts.
constexpr std::int64_t SignInSeconds = 12 * 60 * 60;

struct ExperimenterSession
{
    std::string tokenHash;
    std::string csrfHash;
    std::int64_t expires = 0; // seconds since 1970, UTC
};

// Where the server keeps sessions and their records. Every write is durable when its call
// returns; a call that cannot reach the database throws StoreUnavailable.
class RecordStore
{
public:
    virtual ~RecordStore() = default;

    // Keeps a new session and gives it the study's next subject number: one more than the
    // study's last, unique however many sessions start at once. A start with a key whose session
    // is kept already keeps nothing and gives that session's number; throws StartKeyTaken when
    // that session is another study's.
    virtual std::int32_t StartSession(const NewSession &session) = 0;

    virtual std::optional<SessionInfo> FindSession(const std::string &id) = 0;
    // The list files kept under a digest by a session's start.
    virtual std::optional<KeptListFiles> ListFiles(const std::string &digest) = 0;

    // Keeps a record under its number in its session once; a second end of the same record
    // changes nothing. A "testing phase 2" record counts towards the end of the run, which
    // comes with the session's trial count of them.
    virtual AppendResult Append(const std::string &sessionId, std::int32_t seq,
                                const std::string &record, bool secondPhaseTrial,
                                const std::string &now)
        = 0;

    virtual std::vector<std::int32_t> StoredNumbers(const std::string &sessionId) = 0;

    // Every record of the study: subject by subject in number order, each subject's in the
    // order they were sent, the pilots' (with pilots) after the subjects' as they were numbered.
    // Each is handed over without its line end.
    virtual void ForEachRecord(const std::string &study,
                               const std::function<void(const std::string &)> &take, bool pilots)
        = 0;

    // Every session of the study but the withdrawn, pilots included, in the export's order.
    virtual std::vector<SessionRow> Sessions(const std::string &study) = 0;

    // The study's subjects (no pilot, none imported or withdrawn) whose run has ended.
    virtual std::int64_t EndedSubjects(const std::string &study) = 0;

    // Keeps the moment the session's page was last heard from; false when there is no session.
    virtual bool Heartbeat(const std::string &sessionId, const std::string &now) = 0;

    // The study's state and pilot key; a study without a pilot key is given candidateKey.
    virtual StudyControl ControlOf(const std::string &study, const std::string &candidateKey) = 0;
    // state: "open", "closed", or "" to go back to online.json's.
    virtual void SetStudyState(const std::string &study, const std::string &state) = 0;

    // Withdraws one subject of the study: every record and the recruiting parameters deleted,
    // the session kept empty so that its number is never given again and its page can add
    // nothing, and the withdrawal logged. False when there is no such subject (or withdrawn
    // already).
    virtual bool Withdraw(const std::string &study, std::int32_t subject, const std::string &now,
                          const std::string &how)
        = 0;
    virtual std::vector<Withdrawal> Withdrawals(const std::string &study) = 0;

    // Seeds an empty study with the subjects of an existing Results.txt, each subject's lines
    // in file order; later sessions are numbered after nextAfter. Returns false, changing
    // nothing, when the study already holds sessions.
    virtual bool
    Import(const std::string &study,
           const std::vector<std::pair<std::int32_t, std::vector<std::string>>> &subjects,
           std::int32_t nextAfter, const std::string &now)
        = 0;

    // The experimenter's secret, as its hash: kept once, on the first start. SetSecretHash
    // returns false when one was kept already (and replace is false).
    virtual std::optional<std::string> SecretHash() = 0;
    // A replaced secret ends every experimenter's sign-in.
    virtual bool SetSecretHash(const std::string &hash, bool replace) = 0;

    // Asks the database something; throws StoreUnavailable when it does not answer.
    virtual void Ping() = 0;

    // Keeps a sign-in, forgetting those expired by then.
    virtual void KeepExperimenterSession(const ExperimenterSession &session) = 0;
    virtual std::optional<ExperimenterSession> FindExperimenterSession(const std::string &tokenHash)
        = 0;
    virtual void EndExperimenterSession(const std::string &tokenHash) = 0;

    // Counts one more of what (a requirement unmet, a subject screened out) for the study.
    virtual void Count(const std::string &study, const std::string &what) = 0;
    // The study's counts, by name; a name never counted is not there.
    virtual std::vector<std::pair<std::string, std::int64_t>> Counts(const std::string &study) = 0;
    // Replaces the session's facts with merge(the facts kept), in one transaction; false when
    // there is no such session.
    virtual bool MergeFacts(const std::string &sessionId,
                            const std::function<std::string(const std::string &)> &merge)
        = 0;
};

// Recruiting parameters as the stores keep them: a JSON list of [name, value] pairs.
std::string ParametersToJson(const RecruitingParameters &parameters);
RecruitingParameters ParametersFromJson(const std::string &text);

// The store a --database argument names: a postgresql:// address, or the path of an SQLite file.
std::unique_ptr<RecordStore> OpenStore(const std::string &database);

} // namespace server
