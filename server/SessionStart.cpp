/*
 * Reads a page's request to start a session and makes the session from it. ReadSessionStart checks
 * the body and the key and returns either a request or an error text. StartStudySession then makes
 * the id and token, at random or from the key, and hands the store a NewSession that holds the
 * token's hash and not the token. The subject number comes back from the store.
 */
#include "SessionStart.h"

#include "ResultsExport.h"
#include "Secrets.h"
#include "Study.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace server {
namespace {

bool IsStartKey(const std::string &key)
{
    return key.size() >= 32 && key.size() <= 128 && std::all_of(key.begin(), key.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                   || c == '-' || c == '_';
           });
}

bool HoldsControlByte(const std::string &text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

} // namespace

SessionStartReading ReadSessionStart(const std::string &body, const std::string &key,
                                     const std::vector<std::string> &kept)
{
    using nlohmann::json;
    // An empty body is a valid start without parameters, while broken JSON becomes a discarded
    // value and is refused as no object.
    const json start = body.empty() ? json::object() : json::parse(body, nullptr, false);
    if (!start.is_object() || (start.contains("parameters") && !start["parameters"].is_object()))
        return {{}, "the body must be {\"parameters\": {\"NAME\": \"value\", ...}}"};
    if (!key.empty() && !IsStartKey(key))
        return {{}, "the Idempotency-Key must be 32 to 128 letters, digits, - and _"};
    SessionStartRequest request;
    request.key = key;
    // The pilot key is read whether or not the study keeps a parameter of that name. When present
    // it must not be empty, because an empty pilotKey means an ordinary session.
    if (start.contains("parameters") && start["parameters"].contains(PilotParameter)) {
        const json &pilot = start["parameters"][PilotParameter];
        if (!pilot.is_string() || pilot.get<std::string>().empty()
            || pilot.get<std::string>().size() > MostParameterBytes)
            return {{},
                    "the pilot link's key must be a text of at most "
                        + std::to_string(MostParameterBytes) + " bytes"};
        request.pilotKey = pilot.get<std::string>();
    }
    // The loop runs over the kept names and not over the body, so the parameters come out in the
    // study's order and others are passed over without an error.
    if (start.contains("parameters"))
        for (const std::string &name : kept) {
            if (!start["parameters"].contains(name))
                continue;
            const json &value = start["parameters"][name];
            if (!value.is_string() || value.get<std::string>().size() > MostParameterBytes)
                return {{},
                        "the recruiting parameter " + name + " must be a text of at most "
                            + std::to_string(MostParameterBytes) + " bytes"};
            if (HoldsControlByte(value.get<std::string>()))
                return {{}, "the recruiting parameter " + name + " holds a control character"};
            request.parameters.emplace_back(name, value.get<std::string>());
        }
    return {std::move(request), {}};
}

StartedSession StartStudySession(RecordStore &store, const std::string &study,
                                 std::int32_t trialCount, const SessionStartRequest &request,
                                 const StudySettings *lists)
{
    StartedSession started;
    NewSession session;
    // Without a key a repeated request makes another session. With one, id and token come out the
    // same again, so the page gets its first answer back although the store holds no token.
    if (request.key.empty()) {
        started.token = RandomHex(32);
        started.id = RandomHex(16);
    } else {
        // Each a hash of the key of its own kind: none tells the key or another of them.
        started.token = TokenHash("session token " + request.key);
        started.id = SessionIdOfKey(request.key);
        // The store compares this hash when the id exists already, to tell a repeated start from a
        // clash.
        session.startKey = TokenHash("start key " + request.key);
    }
    session.study = study;
    session.id = started.id;
    session.tokenHash = TokenHash(started.token);
    session.parameters = request.parameters;
    session.facts = request.facts;
    session.trialCount = trialCount;
    session.started = UtcNow();
    session.pilot = !request.pilotKey.empty();
    // Without lists the digest stays empty and the store notes no version; ListsOfSession then
    // falls back on the study's present lists.
    if (lists) {
        session.listsDigest = lists->listsDigest;
        session.testItemsFile = lists->testItemsFile;
        session.fillersFile = lists->fillersFile;
    }
    // For a repeated key this is the number given the first time, not a new one.
    started.subject = store.StartSession(session);
    return started;
}

std::string SessionIdOfKey(const std::string &key)
{
    // The hash has 64 hex digits; the first 32 give the id the same length as a random one of 16
    // bytes.
    return TokenHash("session id " + key).substr(0, 32);
}

} // namespace server
