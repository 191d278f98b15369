#pragma once

#include "RecordStore.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace server {

constexpr std::size_t MostParameterBytes = 256;

// What a subject's page asks for when it starts a session: the recruiting parameters the study
// keeps, taken from the body {"parameters": {"NAME": "value", ...}}.
struct SessionStartRequest
{
    RecruitingParameters parameters;
};

// The request read from the body, or why it is refused (a 400).
struct SessionStartReading
{
    std::optional<SessionStartRequest> request;
    std::string error;
};

// Reads the body of a session start. Parameters not in kept are dropped; a kept one must be a
// text of at most MostParameterBytes.
SessionStartReading ReadSessionStart(const std::string &body, const std::vector<std::string> &kept);

// A session as its page learns it: the only time the token is told.
struct StartedSession
{
    std::string id;
    std::string token;
    std::int32_t subject = 0;
};

// Makes a new session of the study, its id and token minted here, and numbers its subject. Throws
// SubjectNumbersUsedUp when the study has no number left.
StartedSession StartStudySession(RecordStore &store, const std::string &study,
                                 std::int32_t trialCount, const SessionStartRequest &request);

} // namespace server
