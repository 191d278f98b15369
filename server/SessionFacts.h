#pragma once

#include <string>
#include <vector>

namespace server {

// What a subject's page tells of the browser and of what came before the run, kept with the
// session and never in Results.txt: at the session start (the browser, the screen and window,
// the consent, the sound check) and later (full screen left, focus lost, the audio output's
// latency once the context runs). Kept as one JSON object of the names below.

// The facts a session start's body holds under "facts", read and checked, as the JSON text to
// keep; empty when there are none. now: the start's moment, from which the consent's is worked
// out by how long before the start the page says it was given (its own clock, not its time of
// day, which may be wrong). error: why the facts are refused (a 400), else empty.
std::string ReadStartFacts(const std::string &body, const std::string &now, std::string &error);

// The kept facts with a later report of the page (POST /api/sessions/ID/facts) taken in: the
// counts only ever grow, the latencies are the latest told. error: why the report is refused.
std::string MergeLaterFacts(const std::string &kept, const std::string &body, std::string &error);

// The sessions table's columns of the facts, after the recruiting parameters; their names hold a
// blank, so no recruiting parameter's name is one of them.
const std::vector<std::string> &FactColumns();
// The cells of those columns for one session's kept facts (empty cells for none).
std::vector<std::string> FactCells(const std::string &facts);

// The requirements a page checks before it starts a session, which the study counts when unmet.
bool IsRequirement(const std::string &name);

} // namespace server
