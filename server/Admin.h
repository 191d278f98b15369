#pragma once

#include "RecordStore.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace server {

// Whether a study starts sessions now, and who said so: the experimenter on the admin page (kept
// in the store, which wins) or online.json (its "state", open when it says none).
struct StudyState
{
    bool open = true;
    bool setHere = false; // set on the admin page, overriding online.json
};
StudyState StateOf(const StudyControl &control, bool openInSettings);

// The experimenter's overview of every study under the studies folder: its state and maximum,
// its subjects counted by state, each running session and when it was last heard from, its
// subject's and pilot links (paths), its withdrawals.
nlohmann::json StudiesOverview(RecordStore &store, const std::string &studies,
                               const std::string &now);

// Whom a withdrawal names: a subject number, or the value of a recruiting parameter (every
// session that holds it).
struct WithdrawalRequest
{
    std::optional<std::int32_t> subject;
    std::string parameter;
    std::string value;
};

// Withdraws every session the request names in the study: the subject numbers withdrawn, in
// number order (none when nobody matched).
std::vector<std::int32_t> WithdrawSubjects(RecordStore &store, const std::string &study,
                                           const WithdrawalRequest &request,
                                           const std::string &now);

// A withdrawal as the command line names it: "12" (or "-2", a pilot) or "PROLIFIC_PID=VALUE";
// nullopt when it is neither.
std::optional<WithdrawalRequest> WithdrawalFromText(const std::string &text);

} // namespace server
