#include "RecordsServer.h"

#include "RecordCheck.h"
#include "ResultsExport.h"
#include "Secrets.h"
#include "Study.h"

#include <charconv>
#include <httplib.h>
#include <iostream>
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
constexpr std::size_t MostParameterBytes = 256;
constexpr std::int32_t MostSeq = 1'000'000;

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

std::string BearerToken(const Request &req)
{
    const std::string header = req.get_header_value("Authorization");
    constexpr std::string_view Prefix = "Bearer ";
    if (header.size() <= Prefix.size() || header.compare(0, Prefix.size(), Prefix) != 0)
        return {};
    return header.substr(Prefix.size());
}

// Who a request may act as, decided in this one place before any handler does its work: a
// subject's token opens its own session only; the experimenter's secret opens the studies'
// results.
struct Grant
{
    int status = 200;
    std::string error;
    std::optional<SessionInfo> session;
};

std::mutex secretCheck;

Grant AuthorizeExperimenter(const Request &req, RecordStore &store)
{
    const std::string secret = BearerToken(req);
    if (secret.empty())
        return {401, "the experimenter's secret is missing (Authorization: Bearer SECRET)", {}};
    const std::optional<std::string> hash = store.SecretHash();
    // One check at a time: each takes a deliberate while and much memory.
    std::lock_guard lock(secretCheck);
    if (!hash || secret.size() > 256 || !SecretMatches(secret, *hash))
        return {401, "wrong secret", {}};
    return {};
}

Grant AuthorizeSubject(const Request &req, RecordStore &store, const std::string &sessionId)
{
    const std::string token = BearerToken(req);
    if (token.empty())
        return {401, "the session's token is missing (Authorization: Bearer TOKEN)", {}};
    std::optional<SessionInfo> session = store.FindSession(sessionId);
    if (!session)
        return {404, "no such session", {}};
    // Imported subjects have no token: nothing can be added to them.
    if (session->tokenHash.empty() || !TokenMatches(token, session->tokenHash))
        return {401, "wrong token for this session", {}};
    return {200, {}, std::move(session)};
}

std::string ClientAddress(const Request &req, bool behindProxy)
{
    if (behindProxy && req.has_header("X-Forwarded-For")) {
        std::string forwarded = req.get_header_value("X-Forwarded-For");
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

json CompletionFields(const std::string &studies, const std::string &study)
{
    const StudyLoad load = LoadStudy(studies, study);
    return {{"ended", true},
            {"completion_url", load.settings ? load.settings->completionUrl : std::string()}};
}

} // namespace

bool SessionStartLimit::Allow(const std::string &address, std::chrono::steady_clock::time_point now)
{
    if (perMinute_ <= 0)
        return true;
    const auto minuteAgo = now - std::chrono::minutes(1);
    std::lock_guard lock(mutex_);
    // Addresses that started nothing for a minute are forgotten, so the table stays small.
    if (starts_.size() > 10000)
        std::erase_if(starts_, [&](const auto &entry) { return entry.second.back() <= minuteAgo; });
    auto &starts = starts_[address];
    while (!starts.empty() && starts.front() <= minuteAgo)
        starts.pop_front();
    if (starts.size() >= static_cast<std::size_t>(perMinute_))
        return false;
    starts.push_back(now);
    return true;
}

RecordsServer::RecordsServer(RecordStore &store, ServerOptions options)
    : store_(store)
    , options_(std::move(options))
    , limit_(options_.sessionsPerMinute)
    , http_(std::make_unique<httplib::Server>())
{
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
    http_->set_exception_handler([](const Request &, Response &res, std::exception_ptr) {
        Refuse(res, 500, "the server failed on this request");
    });
    Route();
}

RecordsServer::~RecordsServer() = default;

int RecordsServer::Bind()
{
    // The HTTP library listens with a queue of 5 waiting connections, built into it; with hundreds
    // of subjects' stations connecting at once the queue overflows and each refused connection
    // waits a second or more for its retry. A second listen() on the bound socket sets the
    // system's longest queue instead.
    int listening = -1;
    http_->set_socket_options([&listening](socket_t socket) {
        httplib::default_socket_options(socket);
        listening = socket;
    });
    const int port = options_.port == 0
        ? http_->bind_to_any_port(options_.host)
        : (http_->bind_to_port(options_.host, options_.port) ? options_.port : -1);
    http_->set_socket_options(httplib::default_socket_options);
    if (port > 0 && listening >= 0)
        ::listen(listening, SOMAXCONN);
    return port;
}

bool RecordsServer::Run()
{
    return http_->listen_after_bind();
}

void RecordsServer::Stop()
{
    http_->stop();
}

void RecordsServer::Route()
{
    const std::string study = StudyPattern;
    const std::string session = SessionPattern;
    const ServerOptions &o = options_;
    RecordStore &store = store_;

    // The entry link without its closing slash: the page's own links are relative to the folder.
    http_->Get(
        "/s/" + study, Guarded([](const Request &req, Response &res) {
            const std::size_t query = req.target.find('?');
            res.set_redirect(
                req.path + "/" + (query == std::string::npos ? "" : req.target.substr(query)), 301);
        }));
    http_->Get("/s/" + study + "/([^/]*)", Guarded([&o](const Request &req, Response &res) {
                   const std::string name
                       = req.matches[2].str().empty() ? "index.html" : req.matches[2].str();
                   const StudyLoad load = LoadStudy(o.studies, req.matches[1]);
                   if (!load.found)
                       return Refuse(res, 404, "no such study");
                   FolderFile file;
                   if (!o.page.empty() && name[0] != '.')
                       file = ReadFolderFile(o.page, name);
                   if (!file.found)
                       return Refuse(res, 404, "no such file of the page");
                   // Cross-origin isolated, the page is told the presentation times of its frames
                   // to the microsecond rather than floored to 4 ms.
                   res.set_header("Cross-Origin-Opener-Policy", "same-origin");
                   res.set_header("Cross-Origin-Embedder-Policy", "require-corp");
                   res.set_content(file.bytes, ContentTypeOf(name));
               }));

    http_->Get("/api/studies/" + study + "/files/([^/]+)",
               Guarded([&o](const Request &req, Response &res) {
                   const std::string name = req.matches[2];
                   FolderFile file;
                   if (IsServedStudyFile(name) && LoadStudy(o.studies, req.matches[1]).found)
                       file = ReadFolderFile(o.studies + "/" + req.matches[1].str(), name);
                   if (!file.found)
                       return Refuse(res, 404, "no such file of the study");
                   res.set_content(file.bytes, "application/octet-stream");
               }));

    http_->Post(
        "/api/studies/" + study + "/sessions",
        Guarded([&o, &store, this](const Request &req, Response &res) {
            if (!limit_.Allow(ClientAddress(req, o.behindProxy), std::chrono::steady_clock::now()))
                return Refuse(res, 429,
                              "too many sessions started from this address; try again in "
                              "a minute");
            const std::string name = req.matches[1];
            const StudyLoad load = LoadStudy(o.studies, name);
            if (!load.found)
                return Refuse(res, 404, "no such study");
            if (!load.settings)
                return Refuse(res, 500, "the study cannot run: " + load.problem);
            const json body
                = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
            if (!body.is_object()
                || (body.contains("parameters") && !body["parameters"].is_object()))
                return Refuse(res, 400,
                              "the body must be {\"parameters\": {\"NAME\": \"value\", ...}}");
            NewSession s;
            s.study = name;
            s.trialCount = load.settings->trialCount;
            if (body.contains("parameters"))
                for (const std::string &p : load.settings->recruitingParameters) {
                    if (!body["parameters"].contains(p))
                        continue;
                    const json &value = body["parameters"][p];
                    if (!value.is_string() || value.get<std::string>().size() > MostParameterBytes)
                        return Refuse(res, 400,
                                      "the recruiting parameter " + p
                                          + " must be a text of at most "
                                          + std::to_string(MostParameterBytes) + " bytes");
                    s.parameters.emplace_back(p, value.get<std::string>());
                }
            const std::string token = RandomHex(32);
            s.id = RandomHex(16);
            s.tokenHash = TokenHash(token);
            s.started = UtcNow();
            std::int32_t subject = 0;
            try {
                subject = store.StartSession(s);
            } catch (const SubjectNumbersUsedUp &e) {
                return Refuse(res, 409, e.what());
            }
            Answer(res, 201, {{"session", s.id}, {"token", token}, {"subject", subject}});
        }));

    http_->Get("/api/sessions/" + session, Guarded([&o, &store](const Request &req, Response &res) {
                   const Grant grant = AuthorizeSubject(req, store, req.matches[1]);
                   if (!grant.session)
                       return Refuse(res, grant.status, grant.error);
                   json answer {{"subject", grant.session->subject},
                                {"stored", store.StoredNumbers(grant.session->id)},
                                {"ended", grant.session->ended}};
                   if (grant.session->ended)
                       answer.update(CompletionFields(o.studies, grant.session->study));
                   Answer(res, 200, answer);
               }));

    http_->Put(
        "/api/sessions/" + session + "/records/([0-9]{1,9})",
        Guarded([&o, &store](const Request &req, Response &res) {
            const Grant grant = AuthorizeSubject(req, store, req.matches[1]);
            if (!grant.session)
                return Refuse(res, grant.status, grant.error);
            std::int32_t seq = 0;
            const std::string number = req.matches[2];
            std::from_chars(number.data(), number.data() + number.size(), seq);
            if (seq < 1 || seq > MostSeq)
                return Refuse(res, 400,
                              "the record's number must be 1 to " + std::to_string(MostSeq));
            const auto load = LoadedStudyOf(o.studies, grant.session->study);
            if (!load->settings)
                return Refuse(res, 503, "the study cannot run now: " + load->problem);
            const RecordCheck check
                = CheckRecord(req.body, grant.session->subject, load->settings->lists);
            if (check.verdict == RecordVerdict::TooLarge)
                return Refuse(res, 413, check.reason);
            if (check.verdict != RecordVerdict::Accepted)
                return Refuse(res, 400, check.reason);
            const AppendResult result
                = store.Append(grant.session->id, seq, req.body, check.secondPhaseTrial, UtcNow());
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
            json answer {{"seq", seq}, {"stored", true}};
            if (result.endedRun)
                answer.update(CompletionFields(o.studies, grant.session->study));
            Answer(res, 200, answer);
        }));

    http_->Get("/api/studies/" + study + "/results.txt",
               Guarded([&store](const Request &req, Response &res) {
                   const Grant grant = AuthorizeExperimenter(req, store);
                   if (grant.status != 200)
                       return Refuse(res, grant.status, grant.error);
                   res.set_header("Content-Disposition", "attachment; filename=\"Results.txt\"");
                   res.set_content(ExportResults(store, req.matches[1]),
                                   "text/plain; charset=windows-1252");
               }));

    http_->Get("/api/studies/" + study + "/sessions.tsv",
               Guarded([&o, &store](const Request &req, Response &res) {
                   const Grant grant = AuthorizeExperimenter(req, store);
                   if (grant.status != 200)
                       return Refuse(res, grant.status, grant.error);
                   const StudyLoad load = LoadStudy(o.studies, req.matches[1]);
                   const std::vector<std::string> names = load.settings
                       ? load.settings->recruitingParameters
                       : std::vector<std::string> {"PROLIFIC_PID", "STUDY_ID", "SESSION_ID"};
                   res.set_content(SessionsTable(store, req.matches[1], names),
                                   "text/tab-separated-values; charset=utf-8");
               }));
}

} // namespace server
