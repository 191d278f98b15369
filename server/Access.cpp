#include "Access.h"

#include "Secrets.h"

#include <mutex>
#include <string_view>

namespace server {
namespace {

std::mutex secretCheck;

} // namespace

std::string BearerToken(const std::string &authorization)
{
    constexpr std::string_view Prefix = "Bearer ";
    if (authorization.size() <= Prefix.size()
        || authorization.compare(0, Prefix.size(), Prefix) != 0)
        return {};
    return authorization.substr(Prefix.size());
}

Access::Access(RecordStore &store, int sessionsPerMinute)
    : store_(store)
    , starts_(sessionsPerMinute)
{
}

Grant Access::Authorise(const Asker &asker, Action action, const std::string &sessionId)
{
    switch (action) {
    case Action::ReadPage:
        return {};
    case Action::StartSession:
        if (!starts_.Allow(asker.address, std::chrono::steady_clock::now()))
            return {429, "too many sessions started from this address; try again in a minute", {}};
        return {};
    case Action::ReadSession:
    case Action::AddRecord:
        return Subject(asker, sessionId);
    case Action::ReadResults:
        return Experimenter(asker);
    }
    return {403, "not allowed", {}};
}

Grant Access::Experimenter(const Asker &asker)
{
    const std::string secret = BearerToken(asker.authorization);
    if (secret.empty())
        return {401, "the experimenter's secret is missing (Authorization: Bearer SECRET)", {}};
    const std::optional<std::string> hash = store_.SecretHash();
    // One check at a time: each takes a deliberate while and much memory.
    std::lock_guard lock(secretCheck);
    if (!hash || secret.size() > 256 || !SecretMatches(secret, *hash))
        return {401, "wrong secret", {}};
    return {};
}

Grant Access::Subject(const Asker &asker, const std::string &sessionId)
{
    const std::string token = BearerToken(asker.authorization);
    if (token.empty())
        return {401, "the session's token is missing (Authorization: Bearer TOKEN)", {}};
    std::optional<SessionInfo> session = store_.FindSession(sessionId);
    if (!session)
        return {404, "no such session", {}};
    // Imported subjects have no token: nothing can be added to them.
    if (session->tokenHash.empty() || !TokenMatches(token, session->tokenHash))
        return {401, "wrong token for this session", {}};
    return {200, {}, std::move(session)};
}

} // namespace server
