#include "Access.h"

#include "Secrets.h"

#include <chrono>
#include <string_view>

namespace server {
namespace {

std::int64_t SecondsNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Grant Refused(int status, std::string error, int retryAfterSeconds = 0)
{
    Grant grant;
    grant.status = status;
    grant.error = std::move(error);
    grant.retryAfterSeconds = retryAfterSeconds;
    return grant;
}

Grant SignedInAs(const ExperimenterSession &session)
{
    Grant grant;
    grant.signIn = session.tokenHash;
    return grant;
}

// The host of an Origin or Host header, without its port: the proxy in front passes on the host
// alone.
std::string HostOf(std::string text)
{
    const std::size_t scheme = text.find("://");
    if (scheme != std::string::npos)
        text = text.substr(scheme + 3);
    if (!text.empty() && text[0] == '[')
        return text.substr(0, text.find(']') + 1);
    return text.substr(0, text.find(':'));
}

} // namespace

bool FromAnotherSite(const Asker &asker)
{
    if (!asker.fetchSite.empty() && asker.fetchSite != "same-origin" && asker.fetchSite != "none")
        return true;
    if (asker.origin.empty())
        return false;
    // A page whose origin the browser keeps to itself (a sandboxed frame, a file) says "null".
    return asker.origin == "null" || HostOf(asker.origin) != HostOf(asker.host);
}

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
    , counts_(sessionsPerMinute)
    , checks_(MostSecretChecksAtOnce)
{
}

Grant Access::Authorise(const Asker &asker, Action action, const std::string &sessionId)
{
    switch (action) {
    case Action::AskHealth:
    case Action::ReadPage:
        return {};
    case Action::StartSession:
        if (!starts_.Allow(asker.address, std::chrono::steady_clock::now()))
            return Refused(429,
                           "too many sessions started from this address; try again in a minute");
        return {};
    case Action::CountSubject:
        if (!counts_.Allow(asker.address, std::chrono::steady_clock::now()))
            return Refused(429, "too many counts from this address; try again in a minute");
        return {};
    case Action::ReadSession:
    case Action::AddRecord:
    case Action::AddFacts:
    case Action::Heartbeat:
        return Subject(asker, sessionId);
    case Action::ReadResults:
    case Action::ChangeStudy:
    case Action::SignIn:
    case Action::SignOut:
        return Experimenter(asker, action);
    }
    return Refused(403, "not allowed");
}

Grant Access::Experimenter(const Asker &asker, Action action)
{
    // A page of another site may make the browser send the cookie, and even a secret it was
    // given: no change is taken from one, whatever it carries.
    if (asker.change && FromAnotherSite(asker))
        return Refused(403, "a change asked for by a page of another site is refused");
    const std::string bearer = BearerToken(asker.authorization);
    const auto signedIn = [&](const std::string &token) -> std::optional<ExperimenterSession> {
        if (token.size() != 64)
            return std::nullopt;
        std::optional<ExperimenterSession> session
            = store_.FindExperimenterSession(TokenHash(token));
        if (session && session->expires <= SecondsNow())
            return std::nullopt;
        return session;
    };
    // An address paused for its wrong secrets is refused before anything is looked up, so a
    // flood of them costs the server next to nothing.
    const auto now = SecretFailures::Clock::now();
    if (const auto wait = failures_.Wait(asker.address, now); wait.count() > 0 && !bearer.empty())
        return Refused(429,
                       "too many wrong secrets from this address; try again in "
                           + std::to_string(wait.count()) + " s",
                       static_cast<int>(wait.count()));
    if (action != Action::SignIn) {
        // A sign-in's token sent as a bearer is no credential a browser adds by itself: it needs
        // no CSRF token.
        if (!bearer.empty())
            if (const auto session = signedIn(bearer))
                return SignedInAs(*session);
        if (bearer.empty() && !asker.cookieToken.empty()) {
            const auto session = signedIn(asker.cookieToken);
            if (!session)
                return Refused(401, "the sign-in has ended; sign in again");
            if (asker.change && !TokenMatches(asker.csrf, session->csrfHash))
                return Refused(403, "a change needs the sign-in's X-CSRF-Token");
            return SignedInAs(*session);
        }
        if (action == Action::SignOut)
            return Refused(401, "not signed in");
    }
    if (bearer.empty())
        return Refused(401, "the experimenter's secret is missing (Authorization: Bearer SECRET)");
    return Secret(asker, bearer);
}

Grant Access::Secret(const Asker &asker, const std::string &secret)
{
    bool right = false;
    if (secret.size() <= 256) {
        const std::optional<std::string> hash = store_.SecretHash();
        const std::optional<bool> matched = checks_.Check(secret, hash.value_or(std::string()));
        // Turned away unchecked, the try still counts: an address cannot try on without end
        // while others keep the checks busy.
        if (!matched) {
            failures_.Failed(asker.address, SecretFailures::Clock::now());
            return Refused(503, "the server is checking other secrets; try again in a moment", 1);
        }
        right = hash && *matched;
    }
    if (!right) {
        failures_.Failed(asker.address, SecretFailures::Clock::now());
        return Refused(401, "wrong secret");
    }
    failures_.Succeeded(asker.address);
    return {};
}

Grant Access::Subject(const Asker &asker, const std::string &sessionId)
{
    const std::string token = BearerToken(asker.authorization);
    if (token.empty())
        return Refused(401, "the session's token is missing (Authorization: Bearer TOKEN)");
    std::optional<SessionInfo> session = store_.FindSession(sessionId);
    if (!session)
        return Refused(404, "no such session");
    if (session->withdrawn)
        return Refused(410, "this session was withdrawn; it takes nothing more");
    // Imported subjects have no token: nothing can be added to them.
    if (session->tokenHash.empty() || !TokenMatches(token, session->tokenHash))
        return Refused(401, "wrong token for this session");
    Grant grant;
    grant.session = std::move(session);
    return grant;
}

} // namespace server
