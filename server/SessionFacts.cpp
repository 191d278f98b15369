/*
 * Checks what a page reports about its browser and its run, builds the JSON text kept with the
 * session, and turns that text into table cells. ReadStartFacts copies known names into a new
 * object, so unknown ones are dropped; MergeLaterFacts puts counts, full screen and latencies of a
 * later report over the kept text. On a refusal the first returns an empty text and the second the
 * kept text unchanged, both with error set. Neither clears error, so it must come in empty.
 * FactCells reads the text back by position, in the order of FactColumns.
 */
#include "SessionFacts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

namespace server {
namespace {

using nlohmann::json;

constexpr std::size_t MostUserAgentBytes = 512;
constexpr double MostLatencySeconds = 10;
// A consent given longer ago than a day before the start is no consent to this session.
constexpr double MostSecondsSinceConsent = 24 * 60 * 60;
constexpr std::int64_t MostPixels = 100000;
constexpr std::int64_t MostCount = 1000000;

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be -61 there, below 0x20,
// and ordinary accented text would be taken for control characters.
bool HoldsControlByte(const std::string &text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Both bounds are allowed values. The type is tested first because get<double> throws on a value
// that is no number.
bool IsNumberFrom(const json &value, double least, double most)
{
    return value.is_number() && std::isfinite(value.get<double>()) && value.get<double>() >= least
        && value.get<double>() <= most;
}

// A number written as 3.0 is refused, since it is parsed as floating point. One above the signed
// 64-bit range turns negative in get and fails the first comparison.
bool IsCount(const json &value)
{
    return value.is_number_integer() && value.get<std::int64_t>() >= 0
        && value.get<std::int64_t>() <= MostCount;
}

// A width and a height in CSS pixels.
bool IsSize(const json &value)
{
    return value.is_array() && value.size() == 2
        && std::all_of(value.begin(), value.end(), [](const json &n) {
               return n.is_number_integer() && n.get<std::int64_t>() >= 0
                   && n.get<std::int64_t>() <= MostPixels;
           });
}

// The moment the given seconds before now, both in UTC: 12:00:30 and 90.4 seconds give 11:59:00,
// as the seconds are rounded to whole ones. A now of another form is returned unchanged.
std::string MomentBefore(const std::string &now, double seconds)
{
    std::tm utc {};
    if (strptime(now.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc) == nullptr)
        return now;
    // timegm reads the fields as UTC; mktime would shift them by the server's time zone.
    const std::time_t then = timegm(&utc) - static_cast<std::time_t>(std::lround(seconds));
    gmtime_r(&then, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The latencies the browser reports for its audio output, in a report of the start or later.
bool TakeLatencies(const json &from, json &into, std::string &error)
{
    // An absent or null latency leaves the value in the target as it was. The test with contains
    // must come first, because operator[] on a const object requires the name to be there.
    for (const char *name : {"output_latency", "base_latency"}) {
        if (!from.contains(name) || from[name].is_null())
            continue;
        if (!IsNumberFrom(from[name], 0, MostLatencySeconds)) {
            error = std::string(name) + " must be a number of seconds from 0 to 10";
            return false;
        }
        into[name] = from[name];
    }
    return true;
}

// At most six significant digits without trailing zeros: 1.5 stays 1.5, and 0.0213333333 becomes
// 0.0213333.
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string Pixels(const json &size)
{
    return std::to_string(size.at(0).get<std::int64_t>()) + "x"
        + std::to_string(size.at(1).get<std::int64_t>());
}

// The indexes are positions in FactColumns, and the caller must pass that many cells. A missing
// fact leaves its cell empty, while one of the wrong type throws a json::exception, which
// FactCells catches. A sound check with 5 right of 6 reads "huggins 5 of 6 right".
void FillFactCells(const json &facts, std::vector<std::string> &cells)
{
    cells[0] = facts.value("consented", "");
    if (facts.contains("sound_check")) {
        const json &check = facts.at("sound_check");
        cells[1] = check.at("screen") == "none" ? "volume set"
                                                : check.at("screen").get<std::string>() + " "
                + std::to_string(check.at("right").get<int>()) + " of "
                + std::to_string(check.at("trials").get<int>()) + " right";
    }
    if (facts.contains("fullscreen"))
        cells[2] = facts.at("fullscreen").get<bool>() ? "yes" : "no";
    if (facts.contains("fullscreen_exits"))
        cells[3] = std::to_string(facts.at("fullscreen_exits").get<std::int64_t>());
    if (facts.contains("focus_losses"))
        cells[4] = std::to_string(facts.at("focus_losses").get<std::int64_t>());
    cells[5] = facts.value("user_agent", "");
    if (facts.contains("screen"))
        cells[6] = Pixels(facts.at("screen"));
    if (facts.contains("window"))
        cells[7] = Pixels(facts.at("window"));
    if (facts.contains("pixel_ratio"))
        cells[8] = Number(facts.at("pixel_ratio").get<double>());
    if (facts.contains("output_latency"))
        cells[9] = Number(facts.at("output_latency").get<double>());
    if (facts.contains("base_latency"))
        cells[10] = Number(facts.at("base_latency").get<double>());
}

} // namespace

std::string ReadStartFacts(const std::string &body, const std::string &now, std::string &error)
{
    // Parsing without exceptions yields a discarded value for broken JSON, which is no object.
    // Such a body gives no facts and no error here; ReadSessionStart is where it is refused.
    const json start = body.empty() ? json::object() : json::parse(body, nullptr, false);
    if (!start.is_object() || !start.contains("facts"))
        return {};
    const json &told = start["facts"];
    if (!told.is_object()) {
        error = "facts must be an object";
        return {};
    }
    json facts = json::object();
    if (told.contains("user_agent")) {
        const json &agent = told["user_agent"];
        if (!agent.is_string() || HoldsControlByte(agent.get<std::string>())) {
            error = "user_agent must be a text without control characters";
            return {};
        }
        // A longer one is cut: it is told, not trusted.
        std::string text = agent.get<std::string>();
        // The cut may fall inside a UTF-8 character, and dump throws on such a text. With 510
        // ASCII bytes and then a 3-byte character, the cut leaves 512 bytes; the loop drops the
        // continuation byte and the last test the lead byte, leaving 510.
        if (text.size() > MostUserAgentBytes) {
            text.resize(MostUserAgentBytes);
            while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
                text.pop_back();
            if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0)
                text.pop_back();
        }
        facts["user_agent"] = text;
    }
    for (const char *name : {"screen", "window"}) {
        if (!told.contains(name))
            continue;
        if (!IsSize(told[name])) {
            error = std::string(name) + " must be [width, height] in whole CSS pixels";
            return {};
        }
        facts[name] = told[name];
    }
    if (told.contains("pixel_ratio")) {
        if (!IsNumberFrom(told["pixel_ratio"], 0.01, 64)) {
            error = "pixel_ratio must be a number from 0.01 to 64";
            return {};
        }
        facts["pixel_ratio"] = told["pixel_ratio"];
    }
    if (!TakeLatencies(told, facts, error))
        return {};
    if (told.contains("consent_before_start")) {
        if (!IsNumberFrom(told["consent_before_start"], 0, MostSecondsSinceConsent)) {
            error = "consent_before_start must be a number of seconds from 0 to a day";
            return {};
        }
        facts["consented"] = MomentBefore(now, told["consent_before_start"].get<double>());
    }
    if (told.contains("sound_check")) {
        const json &check = told["sound_check"];
        const bool screen = check.is_object() && check.contains("screen")
            && (check["screen"] == "none" || check["screen"] == "huggins"
                || check["screen"] == "antiphase");
        // A missing count becomes null through value and fails IsCount, so the comparison of right
        // with trials is reached only when both are there. Equal counts pass, 0 of 0 included.
        if (!screen
            || (check["screen"] != "none"
                && !(IsCount(check.value("right", json())) && IsCount(check.value("trials", json()))
                     && check["right"].get<std::int64_t>()
                         <= check["trials"].get<std::int64_t>()))) {
            error = "sound_check must be {\"screen\": \"none\"} or {\"screen\": \"huggins\" or "
                    "\"antiphase\", \"right\": N, \"trials\": N}";
            return {};
        }
        // Rebuilt from the checked names, so that other members the page sent are not kept.
        facts["sound_check"] = check["screen"] == "none" ? json {{"screen", "none"}}
                                                         : json {{"screen", check["screen"]},
                                                                 {"right", check["right"]},
                                                                 {"trials", check["trials"]}};
    }
    // No facts give an empty text and not "{}", which lets the store tell a session without facts.
    return facts.empty() ? std::string() : facts.dump();
}

std::string MergeLaterFacts(const std::string &kept, const std::string &body, std::string &error)
{
    // An empty body is refused here, unlike at the start, because it does not parse as an object.
    const json told = json::parse(body, nullptr, false);
    if (!told.is_object()) {
        error = "the body must be a JSON object";
        return kept;
    }
    // A kept text that is empty or unreadable counts as no facts, and the report is merged into an
    // empty object.
    json facts = kept.empty() ? json::object() : json::parse(kept, nullptr, false);
    if (!facts.is_object())
        facts = json::object();
    // Changes go into the local object, so a refusal further down discards those already made.
    // With 3 kept and 2 reported, the count stays 3.
    for (const char *name : {"fullscreen_exits", "focus_losses"}) {
        if (!told.contains(name))
            continue;
        if (!IsCount(told[name])) {
            error = std::string(name) + " must be a whole number from 0 to 1000000";
            return kept;
        }
        // Reports may arrive out of their order: a count never goes back.
        facts[name] = std::max(told[name].get<std::int64_t>(), facts.value(name, std::int64_t {0}));
    }
    if (told.contains("fullscreen")) {
        if (!told["fullscreen"].is_boolean()) {
            error = "fullscreen must be true or false";
            return kept;
        }
        // Once true it stays true: a later report of false does not undo it.
        facts["fullscreen"] = facts.value("fullscreen", false) || told["fullscreen"].get<bool>();
    }
    if (!TakeLatencies(told, facts, error))
        return kept;
    return facts.dump();
}

const std::vector<std::string> &FactColumns()
{
    // The order is tied to the indexes in FillFactCells: a column moved or inserted here needs the
    // same change there. The vector is built once, so the returned reference stays valid.
    static const std::vector<std::string> columns {
        "consented",    "sound check",    "full screen", "full screen exits",
        "focus losses", "user agent",     "screen size", "window size",
        "pixel ratio",  "output latency", "base latency"};
    return columns;
}

std::vector<std::string> FactCells(const std::string &text)
{
    std::vector<std::string> cells(FactColumns().size());
    const json facts = text.empty() ? json() : json::parse(text, nullptr, false);
    if (!facts.is_object())
        return cells;
    // An exception may come after some cells are filled, so the handler blanks the whole row
    // instead of showing half of it.
    try {
        FillFactCells(facts, cells);
    } catch (const json::exception &) {
        // Facts the server did not write (the database changed by hand): shown as none.
        cells.assign(FactColumns().size(), std::string());
    }
    return cells;
}

bool IsRequirement(const std::string &name)
{
    return name == "pointer" || name == "window" || name == "audio" || name == "keyboard";
}

} // namespace server
