#pragma once

#include "RecordStore.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace server {

struct StudySettings;

constexpr std::size_t MostParameterBytes = 256;

// What a subject's page asks for when it starts a session: the recruiting parameters the study
// keeps, taken from the body {"parameters": {"NAME": "value", ...}}.
struct SessionStartRequest
{
    RecruitingParameters parameters;
    // The page's Idempotency-Key: the same key gets the same session; empty when none was sent.
    std::string key;
    // The key of the study's pilot link when the page was opened through it ("pilot" among the
    // parameters); empty otherwise.
    std::string pilotKey;
    // The facts the page told with the start, as SessionFacts.h keeps them; empty: none.
    std::string facts;
};

// The request read from the body, or why it is refused (a 400).
struct SessionStartReading
{
    std::optional<SessionStartRequest> request;
    std::string error;
};

// Reads a session start: its body and its Idempotency-Key header (32 to 128 letters, digits, -
// and _). Parameters not in kept are dropped; a kept one must be a text of at most
// MostParameterBytes without a control character (0x00 to 0x1F, 0x7F).
SessionStartReading ReadSessionStart(const std::string &body, const std::string &key,
                                     const std::vector<std::string> &kept);

// A session as its page learns it: the only time the token is told.
struct StartedSession
{
    std::string id;
    std::string token;
    std::int32_t subject = 0;
};

// Makes a new session of the study, its id and token minted here, and numbers its subject. With a
// key the id and token are made from it, so that the start sent again gets the very same answer.
// Throws SubjectNumbersUsedUp when the study has no number left, StartKeyTaken when the key's
// session is another study's. The session keeps the version of the lists it runs when they are
// given.
StartedSession StartStudySession(RecordStore &store, const std::string &study,
                                 std::int32_t trialCount, const SessionStartRequest &request,
                                 const StudySettings *lists = nullptr);

// The id of the session a start under this key makes (or made).
std::string SessionIdOfKey(const std::string &key);

} // namespace server
