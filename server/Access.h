#pragma once

#include "RecordStore.h"
#include "SecretChecks.h"
#include "SecretFailures.h"
#include "SessionStartLimit.h"

#include <optional>
#include <string>

namespace server {

// What a request asks to do.
enum class Action {
    AskHealth, // whether the database answers: anyone
    ReadPage, // the page, the study's lists and sounds: anyone
    StartSession, // anyone, within the limit on starts per address
    ReadSession, // the session's own token only
    AddRecord, // the session's own token only
    Heartbeat, // the session's own token only
    ReadResults, // the experimenter only: signed in, or with the secret
    ChangeStudy, // the experimenter only: a study opened or closed, a subject withdrawn
    SignIn, // the experimenter's secret itself
    SignOut, // the experimenter signed in
    // A page's count of a subject who cannot take part (a requirement unmet, screened out):
    // anyone, within a limit per address of its own, as many a minute as session starts.
    CountSubject,
    AddFacts, // the session's own token only
};

// What a request shows of who sends it.
struct Asker
{
    // The subject's address (the proxy's word for it, when the server is behind one).
    std::string address;
    // The Authorization header as sent.
    std::string authorization;
    // The token of the experimenter's sign-in cookie, and the X-CSRF-Token header.
    std::string cookieToken;
    std::string csrf;
    // The request changes something (any method but GET and HEAD).
    bool change = false;
    // The Origin, Host and Sec-Fetch-Site headers as sent (empty when not): a browser says with
    // them which site's page made the request.
    std::string origin;
    std::string host;
    std::string fetchSite;
};

// Whether a browser says the request comes from a page of another site than this server's: an
// Origin whose host is not the Host the request was sent to, or Sec-Fetch-Site other than
// same-origin or none. A request without either (a command line's) is no other site's.
bool FromAnotherSite(const Asker &asker);

// What the request may do: refused with status and error, or allowed (status 200), with the
// session a subject's token opened.
struct Grant
{
    int status = 200;
    std::string error;
    std::optional<SessionInfo> session;
    // The hash of the experimenter's sign-in token the request came with.
    std::string signIn;
    // For a 429 or 503: when to try again.
    int retryAfterSeconds = 0;
    bool Allowed() const { return status == 200; }
};

// Decides who may do what, in this one place, before any handler does its work: a subject's
// token opens its own session only; the experimenter's secret, or the token of a sign-in made
// with it, opens the studies' results. A wrong secret costs its address: after a few, it must
// wait, longer each time. The secret's hash takes a deliberate while and 64 MiB to check, so
// only a few checks run at once, in processes of their own at the lowest priority and under no
// lock that another request waits for; a check beyond those is refused at once (503).
class Access
{
public:
    static constexpr int MostSecretChecksAtOnce = 2;

    Access(RecordStore &store, int sessionsPerMinute);

    // sessionId: the session the request names, for ReadSession and AddRecord.
    Grant Authorise(const Asker &asker, Action action, const std::string &sessionId = {});

private:
    Grant Experimenter(const Asker &asker, Action action);
    Grant Secret(const Asker &asker, const std::string &secret);
    Grant Subject(const Asker &asker, const std::string &sessionId);

    RecordStore &store_;
    SessionStartLimit starts_;
    SessionStartLimit counts_;
    SecretFailures failures_;
    SecretChecks checks_;
};

// The credential of an "Authorization: Bearer ..." header; empty when there is none.
std::string BearerToken(const std::string &authorization);

} // namespace server
