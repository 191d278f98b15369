#pragma once

#include "RecordStore.h"
#include "SessionStartLimit.h"

#include <optional>
#include <string>

namespace server {

// What a request asks to do.
enum class Action {
    ReadPage, // the page, the study's lists and sounds: anyone
    StartSession, // anyone, within the limit on starts per address
    ReadSession, // the session's own token only
    AddRecord, // the session's own token only
    ReadResults, // the experimenter only
};

// What a request shows of who sends it.
struct Asker
{
    // The subject's address (the proxy's word for it, when the server is behind one).
    std::string address;
    // The Authorization header as sent.
    std::string authorization;
};

// What the request may do: refused with status and error, or allowed (status 200), with the
// session a subject's token opened.
struct Grant
{
    int status = 200;
    std::string error;
    std::optional<SessionInfo> session;
    bool Allowed() const { return status == 200; }
};

// Decides who may do what, in this one place, before any handler does its work: a subject's
// token opens its own session only; the experimenter's secret opens the studies' results.
class Access
{
public:
    Access(RecordStore &store, int sessionsPerMinute);

    // sessionId: the session the request names, for ReadSession and AddRecord.
    Grant Authorise(const Asker &asker, Action action, const std::string &sessionId = {});

private:
    Grant Experimenter(const Asker &asker);
    Grant Subject(const Asker &asker, const std::string &sessionId);

    RecordStore &store_;
    SessionStartLimit starts_;
};

// The credential of an "Authorization: Bearer ..." header; empty when there is none.
std::string BearerToken(const std::string &authorization);

} // namespace server
