#include "RecordsServer.h"

#include "Admin.h"
#include "LimitedHttpServer.h"
#include "RecordCheck.h"
#include "ResultsExport.h"
#include "Secrets.h"
#include "SessionFacts.h"
#include "SessionLists.h"
#include "SessionStart.h"
#include "Study.h"

#include <charconv>
#include <httplib.h>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sys/socket.h>

namespace server {
namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

// Bodies larger than this are refused before they are read whole; a record is checked against
// its own, smaller limit so that its refusal can say so.
constexpr std::size_t MostBodyBytes = 64 * 1024;
constexpr std::int32_t MostSeq = 1'000'000;

const char *const SignInCookie = "veltran_experimenter";

// Leaves out dots and slashes, so a matched name is one plain folder name when it is joined to the
// studies path. The parentheses make it a capture, which the handlers read as matches[1].
const char *const StudyPattern = "([A-Za-z0-9_-]{1,64})";
const char *const SessionPattern = "([0-9a-f]{32})";

std::string Dump(const json &value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void Answer(Response &res, int status, const json &body)
{
    res.status = status;
    res.set_content(Dump(body), "application/json");
}

void Refuse(Response &res, int status, const std::string &why)
{
    Answer(res, status, json {{"error", why}});
}

// Every handler runs behind this: a database that cannot be reached is told as such, never as a
// dropped connection, and the subject's page sends again later.
template<typename Handler> httplib::Server::Handler Guarded(Handler handler)
{
    return [handler](const Request &req, Response &res) {
        try {
            handler(req, res);
        } catch (const SubjectNumbersUsedUp &e) {
            Refuse(res, 409, e.what());
        } catch (const StartKeyTaken &e) {
            Refuse(res, 409, e.what());
        } catch (const StoreUnavailable &e) {
            std::cerr << "veltran-server: " << e.what() << "\n";
            Refuse(res, 503, "the database cannot be reached; send again later");
        } catch (const std::exception &e) {
            std::cerr << "veltran-server: " << req.method << " " << req.path << ": " << e.what()
                      << "\n";
            Refuse(res, 500, "the server failed on this request");
        }
    };
}

// The value of one cookie of a Cookie header; empty when it is not there.
std::string CookieValue(const std::string &header, const std::string &name)
{
    for (std::size_t start = 0; start < header.size();) {
        std::size_t end = header.find(';', start);
        if (end == std::string::npos)
            end = header.size();
        std::size_t first = header.find_first_not_of(' ', start);
        if (first < end && header.compare(first, name.size() + 1, name + "=") == 0)
            return header.substr(first + name.size() + 1, end - first - name.size() - 1);
        start = end + 1;
    }
    return {};
}

std::string ClientAddress(const Request &req, bool behindProxy)
{
    // Read only behind a proxy, since otherwise the client itself writes this header.
    if (behindProxy && req.has_header("X-Forwarded-For")) {
        std::string forwarded = req.get_header_value("X-Forwarded-For");
        // A proxy adds the address it saw at the end, so the last entry comes from the nearest
        // one: "a, b" gives "b".
        const std::size_t comma = forwarded.rfind(',');
        if (comma != std::string::npos)
            forwarded = forwarded.substr(comma + 1);
        const std::size_t first = forwarded.find_first_not_of(' ');
        const std::size_t last = forwarded.find_last_not_of(' ');
        if (first != std::string::npos)
            return forwarded.substr(first, last - first + 1);
    }
    return req.remote_addr;
}

std::string ContentTypeOf(const std::string &name)
{
    // Only what follows the last dot counts, and with its case: "app.min.js" is a script, "APP.JS"
    // falls to the general type at the end. Browsers hold to this type because of the nosniff
    // header the constructor sets.
    const std::size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (extension == "html")
        return "text/html; charset=utf-8";
    if (extension == "js" || extension == "mjs")
        return "text/javascript; charset=utf-8";
    if (extension == "wasm")
        return "application/wasm";
    if (extension == "css")
        return "text/css; charset=utf-8";
    if (extension == "json")
        return "application/json";
    if (extension == "svg")
        return "image/svg+xml";
    if (extension == "png")
        return "image/png";
    return "application/octet-stream";
}

json CompletionFields(const std::string &studies, const SessionInfo &session)
{
    const StudyLoad load = LoadStudy(studies, session.study);
    return {{"ended", true},
            {"completion_url",
             load.settings ? CompletionLinkFor(load.settings->completionUrl, session.parameters)
                           : std::string()}};
}

// Whether the database answers: for a proxy's or a monitor's checks.
void AnswerHealth(RecordStore &store, Response &res)
{
    try {
        store.Ping();
    } catch (const StoreUnavailable &e) {
        std::cerr << "veltran-server: " << e.what() << "\n";
        return Answer(
            res, 503,
            {{"database", "does not answer"}, {"error", "the database cannot be reached"}});
    }
    Answer(res, 200, {{"database", "answers"}});
}

void RedirectToFolder(const Request &req, Response &res)
{
    const std::size_t query = req.target.find('?');
    res.set_redirect(req.path + "/" + (query == std::string::npos ? "" : req.target.substr(query)),
                     301);
}

// A file of the page folder, for a study that exists; index.html for the folder itself.
void AnswerPageFile(const ServerOptions &o, const std::string &study, std::string name,
                    Response &res)
{
    if (name.empty())
        name = "index.html";
    if (!LoadStudy(o.studies, study).found)
        return Refuse(res, 404, "no such study");
    FolderFile file;
    if (!o.page.empty() && name[0] != '.')
        file = ReadFolderFile(o.page, name);
    if (!file.found)
        return Refuse(res, 404, "no such file of the page");
    // Cross-origin isolated, the page is told the presentation times of its frames to the
    // microsecond rather than floored to 4 ms.
    res.set_header("Cross-Origin-Opener-Policy", "same-origin");
    res.set_header("Cross-Origin-Embedder-Policy", "require-corp");
    res.set_content(file.bytes, ContentTypeOf(name));
}

// The experimenter's page: static files only, which no other site may frame; its data come from
// the API behind the sign-in.
void AnswerAdminFile(const ServerOptions &o, std::string name, Response &res)
{
    if (name.empty())
        name = "index.html";
    FolderFile file;
    if (!o.admin.empty() && name[0] != '.')
        file = ReadFolderFile(o.admin, name);
    if (!file.found)
        return Refuse(res, 404, "no such file of the experimenter's page");
    res.set_header(
        "Content-Security-Policy",
        "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_content(file.bytes, ContentTypeOf(name));
}

void AnswerStudyFile(const ServerOptions &o, const std::string &study, const std::string &name,
                     Response &res)
{
    FolderFile file;
    if (IsServedStudyFile(name) && LoadStudy(o.studies, study).found)
        file = ReadFolderFile(o.studies + "/" + study, name);
    if (!file.found)
        return Refuse(res, 404, "no such file of the study");
    res.set_content(file.bytes, "application/octet-stream");
}

void AnswerSessionStart(const ServerOptions &o, RecordStore &store, const std::string &study,
                        const Request &req, Response &res)
{
    const StudyLoad load = LoadStudy(o.studies, study);
    if (!load.found)
        return Refuse(res, 404, "no such study");
    if (!load.settings)
        return Refuse(res, 500, "the study cannot run: " + load.problem);
    const SessionStartReading start = ReadSessionStart(
        req.body, req.get_header_value("Idempotency-Key"), load.settings->recruitingParameters);
    if (!start.request)
        return Refuse(res, 400, start.error);
    // A start sent again under its key gets the session it made, whatever has changed since.
    std::optional<SessionInfo> kept;
    if (!start.request->key.empty())
        kept = store.FindSession(SessionIdOfKey(start.request->key));
    if (kept && kept->withdrawn)
        return Answer(res, 410,
                      {{"error", "this session was withdrawn; it takes nothing more"},
                       {"reason", "withdrawn"}});
    if (!kept) {
        const StudyControl control = store.ControlOf(study, RandomHex(16));
        if (!start.request->pilotKey.empty()) {
            // Only the study's own pilot link numbers a session apart from the subjects.
            if (!TokenMatches(start.request->pilotKey, TokenHash(control.pilotKey)))
                return Answer(
                    res, 403,
                    {{"error", "this pilot link is not the study's"}, {"reason", "pilot"}});
        } else if (!StateOf(control, load.settings->open).open) {
            return Answer(
                res, 403,
                {{"error", "the study is closed: it starts no session"}, {"reason", "closed"}});
        } else if (load.settings->maxSubjects > 0
                   && store.EndedSubjects(study) >= load.settings->maxSubjects) {
            return Answer(res, 403,
                          {{"error", "the study is full: it has all the subjects it asks for"},
                           {"reason", "full"}});
        }
    }
    std::string factsError;
    SessionStartRequest request = *start.request;
    request.facts = ReadStartFacts(req.body, UtcNow(), factsError);
    if (!factsError.empty())
        return Refuse(res, 400, factsError);
    const StartedSession s
        = StartStudySession(store, study, load.settings->trialCount, request, &*load.settings);
    Answer(res, 201, {{"session", s.id}, {"token", s.token}, {"subject", s.subject}});
}

void AnswerHeartbeat(RecordStore &store, const SessionInfo &session, Response &res)
{
    if (!store.Heartbeat(session.id, UtcNow()))
        return Refuse(res, 404, "no such session");
    Answer(res, 200, {{"heard", true}});
}

// Whether the download asks for the pilots' sessions too (?pilot=1).
bool WithPilots(const Request &req)
{
    return req.has_param("pilot") && req.get_param_value("pilot") == "1";
}

void AnswerStudyState(const ServerOptions &o, RecordStore &store, const std::string &study,
                      const Request &req, Response &res)
{
    const StudyLoad load = LoadStudy(o.studies, study);
    if (!load.found)
        return Refuse(res, 404, "no such study");
    const json body = json::parse(req.body, nullptr, false);
    const json state = body.is_object() && body.contains("state") ? body["state"] : json();
    if (state != "open" && state != "closed" && state != "online.json")
        return Refuse(res, 400,
                      "the body must be {\"state\": \"open\"}, \"closed\" or \"online.json\"");
    store.SetStudyState(study, state == "online.json" ? "" : state.get<std::string>());
    const StudyState now
        = StateOf(store.ControlOf(study, RandomHex(16)), !load.settings || load.settings->open);
    Answer(res, 200, {{"state", now.open ? "open" : "closed"}, {"state_set_here", now.setHere}});
}

void AnswerWithdrawal(const ServerOptions &o, RecordStore &store, const std::string &study,
                      const Request &req, Response &res)
{
    if (!LoadStudy(o.studies, study).found)
        return Refuse(res, 404, "no such study");
    const json body = json::parse(req.body, nullptr, false);
    WithdrawalRequest request;
    if (body.is_object() && body.contains("subject") && body["subject"].is_number_integer()
        && body["subject"] != 0 && body["subject"] >= -std::numeric_limits<std::int32_t>::max()
        && body["subject"] <= std::numeric_limits<std::int32_t>::max()) {
        request.subject = body["subject"].get<std::int32_t>();
    } else if (body.is_object() && body.contains("parameter") && body.contains("value")
               && body["parameter"].is_string() && body["value"].is_string()
               && !body["value"].get<std::string>().empty()) {
        request.parameter = body["parameter"];
        request.value = body["value"];
    } else {
        return Refuse(res, 400,
                      "the body must be {\"subject\": N} or {\"parameter\": \"PROLIFIC_PID\", "
                      "\"value\": \"...\"}");
    }
    const std::vector<std::int32_t> withdrawn = WithdrawSubjects(store, study, request, UtcNow());
    if (withdrawn.empty())
        return Refuse(res, 404, "no subject of the study is named so (or withdrawn already)");
    Answer(res, 200, {{"withdrawn", withdrawn}});
}

void AnswerSessionState(const ServerOptions &o, RecordStore &store, const SessionInfo &session,
                        Response &res)
{
    json answer {{"subject", session.subject},
                 {"stored", store.StoredNumbers(session.id)},
                 {"ended", session.ended}};
    if (session.ended)
        answer.update(CompletionFields(o.studies, session));
    Answer(res, 200, answer);
}

// What the page does around the experiment for this study, before its welcome screen: nothing
// of online.json but these settings, and whether the study has a consent form.
void AnswerSetup(const ServerOptions &o, const std::string &study, Response &res)
{
    const StudyLoad load = LoadStudy(o.studies, study);
    if (!load.found)
        return Refuse(res, 404, "no such study");
    if (!load.settings)
        return Refuse(res, 500, "the study cannot run: " + load.problem);
    const StudySettings &s = *load.settings;
    Answer(res, 200,
           {{"consent", ReadFolderFile(o.studies + "/" + study, ConsentFile).found},
            {"sound_check", s.soundCheck || s.headphoneScreen != "none"},
            {"fullscreen", s.fullscreen},
            {"headphone_screen", s.headphoneScreen},
            {"headphone_trials", s.headphoneTrials},
            {"headphone_pass", s.headphonePass}});
}

// The study's consent form, as the experimenter wrote it, for a frame that runs nothing: the
// answer itself forbids scripts, forms, plugins and any fetch beyond inline styles and images
// of data: addresses, whatever the frame's own sandbox says, and may be framed only by the page.
void AnswerConsent(const ServerOptions &o, const std::string &study, Response &res)
{
    FolderFile file;
    if (LoadStudy(o.studies, study).found)
        file = ReadFolderFile(o.studies + "/" + study, ConsentFile);
    if (!file.found)
        return Refuse(res, 404, "the study has no consent form");
    res.set_header("Content-Security-Policy",
                   "sandbox; default-src 'none'; style-src 'unsafe-inline'; img-src data:; "
                   "frame-ancestors 'self'; form-action 'none'; base-uri 'none'");
    res.set_header("Cross-Origin-Embedder-Policy", "require-corp");
    res.set_header("Cross-Origin-Resource-Policy", "same-origin");
    res.set_content(file.bytes, "text/html; charset=utf-8");
}

// A subject who cannot take part, counted for the study: a requirement the browser does not
// meet, or a headphone screen failed (whose answer names the study's screen-out link).
void AnswerCount(const ServerOptions &o, RecordStore &store, const std::string &study,
                 const std::string &body, bool screenedOut, Response &res)
{
    const StudyLoad load = LoadStudy(o.studies, study);
    if (!load.found)
        return Refuse(res, 404, "no such study");
    if (screenedOut) {
        store.Count(study, "screened_out");
        return Answer(res, 200,
                      {{"counted", "screened_out"},
                       {"screen_out_url", load.settings ? load.settings->screenOutUrl : ""}});
    }
    const json told = json::parse(body, nullptr, false);
    const std::string requirement
        = told.is_object() && told.contains("requirement") && told["requirement"].is_string()
        ? told["requirement"].get<std::string>()
        : std::string();
    if (!IsRequirement(requirement))
        return Refuse(res, 400,
                      "the body must be {\"requirement\": \"pointer\", \"window\", \"audio\" "
                      "or \"keyboard\"}");
    store.Count(study, "unmet " + requirement);
    Answer(res, 200, {{"counted", requirement}});
}

void AnswerFacts(RecordStore &store, const SessionInfo &session, const std::string &body,
                 Response &res)
{
    std::string error;
    MergeLaterFacts("", body, error);
    if (!error.empty())
        return Refuse(res, 400, error);
    store.MergeFacts(session.id,
                     [&](const std::string &kept) { return MergeLaterFacts(kept, body, error); });
    Answer(res, 200, {{"kept", true}});
}

// What the experimenter sees of a study beside its two downloads: its sessions by state and the
// subjects who never started one.
void AnswerSummary(RecordStore &store, const std::string &study, Response &res)
{
    json unmet = json::object();
    for (const char *name : {"pointer", "window", "audio", "keyboard"})
        unmet[name] = 0;
    std::int64_t screenedOut = 0;
    for (const auto &[name, count] : store.Counts(study)) {
        if (name.rfind("unmet ", 0) == 0)
            unmet[name.substr(6)] = count;
        else if (name == "screened_out")
            screenedOut = count;
    }
    Answer(res, 200,
           {{"study", study},
            {"sessions", store.Sessions(study).size()},
            {"unmet", unmet},
            {"screened_out", screenedOut}});
}

// A record's number from the path, when it is one the server keeps.
std::optional<std::int32_t> RecordNumber(const std::string &text)
{
    std::int32_t seq = 0;
    std::from_chars(text.data(), text.data() + text.size(), seq);
    if (seq < 1 || seq > MostSeq)
        return std::nullopt;
    return seq;
}

void AnswerRecord(const ServerOptions &o, RecordStore &store, const SessionInfo &session,
                  const std::string &number, const std::string &record, Response &res)
{
    const std::optional<std::int32_t> seq = RecordNumber(number);
    if (!seq)
        return Refuse(res, 400, "the record's number must be 1 to " + std::to_string(MostSeq));
    const auto load = LoadedStudyOf(o.studies, session.study);
    const std::shared_ptr<const StudyLists> lists = ListsOfSession(store, session, load);
    if (!lists && !load->settings)
        return Refuse(res, 503, "the study cannot run now: " + load->problem);
    if (!lists)
        return Refuse(res, 503, "the lists this session started with cannot be read");
    const RecordCheck check = CheckRecord(record, session.subject, *lists);
    if (check.verdict == RecordVerdict::TooLarge)
        return Refuse(res, 413, check.reason);
    if (check.verdict != RecordVerdict::Accepted)
        return Refuse(res, 400, check.reason);
    const AppendResult result
        = store.Append(session.id, *seq, record, check.secondPhaseTrial, UtcNow());
    switch (result.outcome) {
    case AppendOutcome::NoSession:
        return Refuse(res, 404, "no such session");
    case AppendOutcome::OtherRecordUnderSeq:
        return Refuse(res, 409, "another record is already kept under number " + number);
    case AppendOutcome::SessionEnded:
        return Refuse(res, 409, "the session has ended; it takes no more records");
    case AppendOutcome::Stored:
        break;
    }
    json answer {{"seq", *seq}, {"stored", true}};
    if (result.endedRun)
        answer.update(CompletionFields(o.studies, session));
    Answer(res, 200, answer);
}

// The experimenter's secret checked once: a token for the command line and the cookie for a
// page, with the token that page must send with every change it asks for.
void AnswerSignIn(RecordStore &store, bool secure, Response &res)
{
    const std::string token = RandomHex(32);
    const std::string csrf = RandomHex(32);
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    store.KeepExperimenterSession({TokenHash(token), TokenHash(csrf), now + SignInSeconds});
    res.set_header("Set-Cookie",
                   std::string(SignInCookie) + "=" + token
                       + "; Path=/api/; Max-Age=" + std::to_string(SignInSeconds)
                       + "; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : ""));
    Answer(res, 200, {{"token", token}, {"csrf", csrf}, {"expires_in", SignInSeconds}});
}

void AnswerSignOut(RecordStore &store, const Grant &grant, bool secure, Response &res)
{
    store.EndExperimenterSession(grant.signIn);
    res.set_header("Set-Cookie",
                   std::string(SignInCookie) + "=; Path=/api/; Max-Age=0; HttpOnly; SameSite=Strict"
                       + (secure ? "; Secure" : ""));
    Answer(res, 200, {{"signed_out", true}});
}

void AnswerResults(RecordStore &store, const std::string &study, bool pilots, Response &res)
{
    res.set_header("Content-Disposition", "attachment; filename=\"Results.txt\"");
    res.set_content(ExportResults(store, study, pilots), "text/plain; charset=windows-1252");
}

void AnswerSessionsTable(const ServerOptions &o, RecordStore &store, const std::string &study,
                         bool pilots, Response &res)
{
    const StudyLoad load = LoadStudy(o.studies, study);
    const std::vector<std::string> names = load.settings
        ? load.settings->recruitingParameters
        : std::vector<std::string> {"PROLIFIC_PID", "STUDY_ID", "SESSION_ID"};
    res.set_header("Content-Disposition", "attachment; filename=\"sessions.tsv\"");
    res.set_content(SessionsTable(store, study, names, UtcNow(), pilots),
                    "text/tab-separated-values; charset=utf-8");
}

} // namespace

RecordsServer::RecordsServer(RecordStore &store, ServerOptions options)
    : store_(store)
    , options_(std::move(options))
    , access_(store_, options_.sessionsPerMinute)
    , log_(std::make_unique<AccessLog>(options_.accessLog))
{
    // Behind the proxy every connection is the proxy's: its own limit holds there.
    auto http = std::make_unique<LimitedHttpServer>(
        options_.behindProxy ? 0 : options_.connectionsPerAddress);
    if (!log_->Off()) {
        http->OnRefusal([this](const std::string &address) {
            log_->Write(address, "-", "-", 429, std::chrono::steady_clock::duration::zero());
        });
        http->set_logger([this](const Request &req, const Response &res) {
            log_->Write(ClientAddress(req, options_.behindProxy), req.method, req.target,
                        res.status,
                        std::chrono::steady_clock::now() - LimitedHttpServer::RequestBegan());
        });
    }
    http_ = std::move(http);
    const int threads = std::max(1, options_.threads);
    http_->new_task_queue
        = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    // An answer is written as its head and then its body: without this, the body would wait
    // for the client to acknowledge the head, some tens of milliseconds on every request.
    http_->set_tcp_nodelay(true);
    http_->set_payload_max_length(MostBodyBytes);
    http_->set_read_timeout(options_.timeoutSeconds, 0);
    http_->set_write_timeout(options_.timeoutSeconds, 0);
    http_->set_keep_alive_timeout(std::min(options_.timeoutSeconds, 2));
    http_->set_keep_alive_max_count(1000);
    http_->set_default_headers(
        {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});
    http_->set_error_handler([](const Request &, Response &res) {
        if (res.body.empty())
            Refuse(res, res.status,
                   res.status == 404       ? "no such thing here"
                       : res.status == 413 ? "the request is too large"
                                           : "the request was refused");
    });
    // A request with two lengths, or with a length and a transfer encoding, may be read as two
    // requests, one of them hidden in the other's body, by a proxy and this server differently:
    // refused, as nginx refuses it, and the connection closed, since where the next request would
    // begin is not known. A POST or PUT that names no length (curl -X POST without --data) would
    // be read until the client closes and refused only once the timeout had passed: it is refused
    // at once, told how to send an empty body, and its connection closed too, as a body may follow
    // unannounced.
    http_->set_pre_routing_handler([](const Request &req, Response &res) {
        const std::size_t lengths = req.get_header_value_count("Content-Length");
        const bool encoded = req.has_header("Transfer-Encoding");
        if (lengths > 1) {
            Refuse(res, 400, "two Content-Length headers");
        } else if (lengths == 1 && encoded) {
            Refuse(res, 400, "a Content-Length and a Transfer-Encoding header");
        } else if (lengths == 0 && (req.method == "POST" || req.method == "PUT") && !encoded) {
            Refuse(res, 411,
                   "the request names no Content-Length: send it, 0 for an empty body "
                   "(curl --data '')");
        } else {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        res.set_header("Connection", "close");
        LimitedHttpServer::CloseAfterAnswer();
        return httplib::Server::HandlerResponse::Handled;
    });
    http_->set_exception_handler([](const Request &, Response &res, std::exception_ptr) {
        Refuse(res, 500, "the server failed on this request");
    });
    Route();
}

RecordsServer::~RecordsServer() = default;

bool RecordsServer::LogOpen() const
{
    return log_->Open();
}

int RecordsServer::Bind()
{
    // The HTTP library listens with a queue of 5 waiting connections, built into it; with hundreds
    // of subjects' stations connecting at once the queue overflows and each refused connection
    // waits a second or more for its retry. A second listen() on the bound socket sets the
    // system's longest queue instead.
    int listening = -1;
    // The callback runs for each socket the library creates, so the last one noted is the one it
    // went on to bind.
    http_->set_socket_options([&listening](socket_t socket) {
        httplib::default_socket_options(socket);
        listening = socket;
    });
    const int port = options_.port == 0
        ? http_->bind_to_any_port(options_.host)
        : (http_->bind_to_port(options_.host, options_.port) ? options_.port : -1);
    // The callback above holds a reference to a local variable, so it must be replaced before this
    // method returns.
    http_->set_socket_options(httplib::default_socket_options);
    if (port > 0 && listening >= 0)
        ::listen(listening, SOMAXCONN);
    return port;
}

bool RecordsServer::Run()
{
    // Blocks the calling thread until Stop() is called from another one, and needs a successful
    // Bind() before it.
    return http_->listen_after_bind();
}

void RecordsServer::Stop()
{
    http_->stop();
}

// Every handler is authorised first, through the one place that decides; work runs only when
// the request may do what it asks. sessionGroup: the path's group that names a session, or 0.
template<typename Work>
httplib::Server::Handler RecordsServer::Authorised(Action action, int sessionGroup, Work work)
{
    return Guarded([this, action, sessionGroup, work](const Request &req, Response &res) {
        const Asker asker {ClientAddress(req, options_.behindProxy),
                           req.get_header_value("Authorization"),
                           CookieValue(req.get_header_value("Cookie"), SignInCookie),
                           req.get_header_value("X-CSRF-Token"),
                           req.method != "GET" && req.method != "HEAD",
                           req.get_header_value("Origin"),
                           req.get_header_value("Host"),
                           req.get_header_value("Sec-Fetch-Site")};
        const Grant grant = access_.Authorise(
            asker, action, sessionGroup > 0 ? req.matches[sessionGroup].str() : std::string());
        if (!grant.Allowed()) {
            if (grant.retryAfterSeconds > 0)
                res.set_header("Retry-After", std::to_string(grant.retryAfterSeconds));
            return Refuse(res, grant.status, grant.error);
        }
        work(req, res, grant);
    });
}

void RecordsServer::Route()
{
    const std::string study = StudyPattern;
    const std::string session = SessionPattern;
    const ServerOptions &o = options_;
    RecordStore &store = store_;

    http_->Get("/healthz", Authorised(Action::AskHealth, 0, [&store](auto &, auto &res, auto &) {
                   AnswerHealth(store, res);
               }));

    // The entry link without its closing slash: the page's own links are relative to the folder.
    http_->Get("/s/" + study, Authorised(Action::ReadPage, 0, [](auto &req, auto &res, auto &) {
                   RedirectToFolder(req, res);
               }));
    http_->Get("/s/" + study + "/([^/]*)",
               Authorised(Action::ReadPage, 0, [&o](auto &req, auto &res, auto &) {
                   AnswerPageFile(o, req.matches[1], req.matches[2], res);
               }));
    http_->Get("/api/studies/" + study + "/files/([^/]+)",
               Authorised(Action::ReadPage, 0, [&o](auto &req, auto &res, auto &) {
                   AnswerStudyFile(o, req.matches[1], req.matches[2], res);
               }));
    http_->Post("/api/studies/" + study + "/sessions",
                Authorised(Action::StartSession, 0, [&o, &store](auto &req, auto &res, auto &) {
                    AnswerSessionStart(o, store, req.matches[1], req, res);
                }));
    http_->Get("/api/studies/" + study + "/setup",
               Authorised(Action::ReadPage, 0, [&o](auto &req, auto &res, auto &) {
                   AnswerSetup(o, req.matches[1], res);
               }));
    http_->Get("/api/studies/" + study + "/consent.html",
               Authorised(Action::ReadPage, 0, [&o](auto &req, auto &res, auto &) {
                   AnswerConsent(o, req.matches[1], res);
               }));
    http_->Post("/api/studies/" + study + "/unmet",
                Authorised(Action::CountSubject, 0, [&o, &store](auto &req, auto &res, auto &) {
                    AnswerCount(o, store, req.matches[1], req.body, false, res);
                }));
    http_->Post("/api/studies/" + study + "/screened-out",
                Authorised(Action::CountSubject, 0, [&o, &store](auto &req, auto &res, auto &) {
                    AnswerCount(o, store, req.matches[1], req.body, true, res);
                }));
    http_->Post("/api/sessions/" + session + "/facts",
                Authorised(Action::AddFacts, 1, [&store](auto &req, auto &res, const Grant &grant) {
                    AnswerFacts(store, *grant.session, req.body, res);
                }));
    http_->Get("/api/studies/" + study + "/summary",
               Authorised(Action::ReadResults, 0, [&store](auto &req, auto &res, auto &) {
                   AnswerSummary(store, req.matches[1], res);
               }));
    http_->Get(
        "/api/sessions/" + session,
        Authorised(Action::ReadSession, 1, [&o, &store](auto &, auto &res, const Grant &grant) {
            AnswerSessionState(o, store, *grant.session, res);
        }));
    http_->Put(
        "/api/sessions/" + session + "/records/([0-9]{1,9})",
        Authorised(Action::AddRecord, 1, [&o, &store](auto &req, auto &res, const Grant &grant) {
            AnswerRecord(o, store, *grant.session, req.matches[2], req.body, res);
        }));
    // Over TLS (the proxy says so) the sign-in's cookie is sent over TLS only.
    const auto secure = [&o](const Request &req) {
        return o.behindProxy && req.get_header_value("X-Forwarded-Proto") == "https";
    };
    http_->Post("/api/experimenter/sign-in",
                Authorised(Action::SignIn, 0, [&store, secure](auto &req, auto &res, auto &) {
                    AnswerSignIn(store, secure(req), res);
                }));
    http_->Post(
        "/api/experimenter/sign-out",
        Authorised(Action::SignOut, 0, [&store, secure](auto &req, auto &res, const Grant &grant) {
            AnswerSignOut(store, grant, secure(req), res);
        }));
    http_->Post("/api/sessions/" + session + "/heartbeat",
                Authorised(Action::Heartbeat, 1, [&store](auto &, auto &res, const Grant &grant) {
                    AnswerHeartbeat(store, *grant.session, res);
                }));
    http_->Get("/api/studies/" + study + "/results.txt",
               Authorised(Action::ReadResults, 0, [&store](auto &req, auto &res, auto &) {
                   AnswerResults(store, req.matches[1], WithPilots(req), res);
               }));
    http_->Get("/api/studies/" + study + "/sessions.tsv",
               Authorised(Action::ReadResults, 0, [&o, &store](auto &req, auto &res, auto &) {
                   AnswerSessionsTable(o, store, req.matches[1], WithPilots(req), res);
               }));

    // The experimenter's page and what it asks for.
    http_->Get("/admin", Authorised(Action::ReadPage, 0, [](auto &req, auto &res, auto &) {
                   RedirectToFolder(req, res);
               }));
    http_->Get("/admin/([^/]*)",
               Authorised(Action::ReadPage, 0, [&o](auto &req, auto &res, auto &) {
                   AnswerAdminFile(o, req.matches[1], res);
               }));
    http_->Get("/api/admin/studies",
               Authorised(Action::ReadResults, 0, [&o, &store](auto &, auto &res, auto &) {
                   Answer(res, 200, StudiesOverview(store, o.studies, UtcNow()));
               }));
    http_->Post("/api/admin/studies/" + study + "/state",
                Authorised(Action::ChangeStudy, 0, [&o, &store](auto &req, auto &res, auto &) {
                    AnswerStudyState(o, store, req.matches[1], req, res);
                }));
    http_->Post("/api/admin/studies/" + study + "/withdraw",
                Authorised(Action::ChangeStudy, 0, [&o, &store](auto &req, auto &res, auto &) {
                    AnswerWithdrawal(o, store, req.matches[1], req, res);
                }));
}

} // namespace server
