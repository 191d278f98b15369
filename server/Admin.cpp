/*
 * Answers the experimenter's questions about the studies and carries out withdrawals, on top of
 * the record store and the studies folder. StudiesOverview joins what each study's settings say
 * with what the store holds, StateOf settling which of the two decides whether it is open. A
 * withdrawal typed as text goes through WithdrawalFromText, whose request WithdrawSubjects then
 * turns into subject numbers and withdraws one by one.
 */
#include "Admin.h"

#include "ResultsExport.h"
#include "Secrets.h"
#include "Study.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace server {

StudyState StateOf(const StudyControl &control, bool openInSettings)
{
    // An empty state means that nothing was set in the store, so the settings decide. Any state
    // other than "open" counts as closed.
    if (control.state.empty())
        return {openInSettings, false};
    return {control.state == "open", true};
}

nlohmann::json StudiesOverview(RecordStore &store, const std::string &studies,
                               const std::string &now)
{
    using nlohmann::json;
    json list = json::array();
    for (const std::string &name : StudiesIn(studies)) {
        const StudyLoad load = LoadStudy(studies, name);
        if (!load.found)
            continue;
        // The random key is a candidate: the store keeps it if the study has no pilot key yet and
        // otherwise gives back the one it holds, so the pilot link stays the same from call to
        // call.
        const StudyControl control = store.ControlOf(name, RandomHex(16));
        const StudyState state = StateOf(control, !load.settings || load.settings->open);
        json counts {{"complete", 0},   {"incomplete", 0}, {"in_progress", 0},
                     {"broken_off", 0}, {"imported", 0},   {"screened_out", 0}};
        json pilots {{"complete", 0}, {"incomplete", 0}, {"in_progress", 0}, {"broken_off", 0}};
        json running = json::array();
        for (const SessionRow &row : store.Sessions(name)) {
            // Fewer records than the highest number means a gap: with records 1, 2 and 4 stored,
            // records is 3 and lastSeq 4.
            std::string kind = SessionState(row, row.records < row.lastSeq, now);
            std::replace(kind.begin(), kind.end(), ' ', '_');
            json &counted = row.pilot ? pilots : counts;
            // get<int> throws on a null, so a state that a row can have needs its zero in the
            // object above.
            counted[kind] = counted[kind].get<int>() + 1;
            if (kind == "in_progress")
                running.push_back({{"subject", row.subject},
                                   {"pilot", row.pilot},
                                   {"started", row.started},
                                   {"records", row.records},
                                   {"last_heard", LastHeardFrom(row)}});
        }
        // The subjects the page screened out took no session: the study's count of them.
        for (const auto &[what, count] : store.Counts(name))
            if (what == "screened_out")
                counts["screened_out"] = count;
        json withdrawals = json::array();
        for (const Withdrawal &w : store.Withdrawals(name))
            withdrawals.push_back({{"subject", w.subject}, {"when", w.when}, {"how", w.how}});
        json study {{"study", name},
                    {"can_run", load.settings.has_value()},
                    {"problem", load.problem},
                    {"state", state.open ? "open" : "closed"},
                    {"state_set_here", state.setHere},
                    {"max_subjects", nullptr},
                    {"subjects", counts},
                    {"pilots", pilots},
                    {"running", running},
                    {"withdrawals", withdrawals},
                    {"link", "/s/" + name + "/"},
                    {"pilot_link", "/s/" + name + "/?" + PilotParameter + "=" + control.pilotKey}};
        if (load.settings && load.settings->maxSubjects > 0)
            study["max_subjects"] = load.settings->maxSubjects;
        if (load.settings)
            study["recruiting_parameters"] = load.settings->recruitingParameters;
        list.push_back(std::move(study));
    }
    return {{"now", now}, {"studies", list}};
}

std::vector<std::int32_t> WithdrawSubjects(RecordStore &store, const std::string &study,
                                           const WithdrawalRequest &request, const std::string &now)
{
    std::vector<std::int32_t> named;
    if (request.subject) {
        named.push_back(*request.subject);
    } else {
        // The numbers are gathered before the first withdrawal, since withdrawing a session
        // empties the parameters searched here.
        for (const SessionRow &row : store.Sessions(study))
            for (const auto &[name, value] : row.parameters)
                if (name == request.parameter && value == request.value)
                    named.push_back(row.subject);
    }
    // The log says how the subject was found, never the parameter's value: that is their data.
    const std::string how = request.subject ? "subject number" : request.parameter;
    std::vector<std::int32_t> withdrawn;
    // Withdraw answers false for a number already withdrawn, so one named twice is listed once.
    // Each call stands for itself: if a later one throws, the earlier withdrawals remain.
    for (const std::int32_t subject : named)
        if (store.Withdraw(study, subject, now, how))
            withdrawn.push_back(subject);
    std::sort(withdrawn.begin(), withdrawn.end());
    return withdrawn;
}

std::optional<WithdrawalRequest> WithdrawalFromText(const std::string &text)
{
    WithdrawalRequest request;
    const std::size_t equals = text.find('=');
    // The first '=' divides the text, so "A=b=c" names the parameter A with the value "b=c".
    if (equals != std::string::npos) {
        request.parameter = text.substr(0, equals);
        request.value = text.substr(equals + 1);
        if (!IsStudyName(request.parameter) || request.value.empty())
            return std::nullopt;
        return request;
    }
    std::int32_t subject = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), subject);
    // The whole text must be the number: "12x" stops at the x and is refused, as are a number
    // beyond 32 bits and 0.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || subject == 0)
        return std::nullopt;
    request.subject = subject;
    return request;
}

} // namespace server
