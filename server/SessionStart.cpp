#include "SessionStart.h"

#include "ResultsExport.h"
#include "Secrets.h"

#include <nlohmann/json.hpp>

namespace server {

SessionStartReading ReadSessionStart(const std::string &body, const std::vector<std::string> &kept)
{
    using nlohmann::json;
    const json start = body.empty() ? json::object() : json::parse(body, nullptr, false);
    if (!start.is_object() || (start.contains("parameters") && !start["parameters"].is_object()))
        return {{}, "the body must be {\"parameters\": {\"NAME\": \"value\", ...}}"};
    SessionStartRequest request;
    if (start.contains("parameters"))
        for (const std::string &name : kept) {
            if (!start["parameters"].contains(name))
                continue;
            const json &value = start["parameters"][name];
            if (!value.is_string() || value.get<std::string>().size() > MostParameterBytes)
                return {{},
                        "the recruiting parameter " + name + " must be a text of at most "
                            + std::to_string(MostParameterBytes) + " bytes"};
            request.parameters.emplace_back(name, value.get<std::string>());
        }
    return {std::move(request), {}};
}

StartedSession StartStudySession(RecordStore &store, const std::string &study,
                                 std::int32_t trialCount, const SessionStartRequest &request)
{
    StartedSession started;
    started.token = RandomHex(32);
    started.id = RandomHex(16);
    NewSession session;
    session.study = study;
    session.id = started.id;
    session.tokenHash = TokenHash(started.token);
    session.parameters = request.parameters;
    session.trialCount = trialCount;
    session.started = UtcNow();
    started.subject = store.StartSession(session);
    return started;
}

} // namespace server
