// What a subject's page tells of its browser, read as the server keeps it: a table of what is
// taken, cut or refused at the session start, and how later reports change what is kept.

#include "SessionFacts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace server;
using nlohmann::json;

namespace {

TEST(SessionFacts, AStartsFactsAreTakenCheckedOrRefused)
{
    struct Case
    {
        const char *name;
        std::string body;
        const char *kept; // the JSON kept, "" for none, or nullptr when refused
    };
    const Case cases[] = {
        {"no facts", R"({"parameters": {}})", ""},
        {"every fact",
         R"({"facts": {"user_agent": "UA", "screen": [1920, 1080], "window": [1280, 900],
             "pixel_ratio": 2, "output_latency": 0.02, "base_latency": null,
             "consent_before_start": 61.4, "sound_check": {"screen": "antiphase", "right": 6,
             "trials": 6}, "more": "dropped"}})",
         R"({"consented":"2026-12-21T09:58:59Z","output_latency":0.02,"pixel_ratio":2,)"
         R"("screen":[1920,1080],"sound_check":{"right":6,"screen":"antiphase","trials":6},)"
         R"("user_agent":"UA","window":[1280,900]})"},
        {"the volume set, no screen", R"({"facts": {"sound_check": {"screen": "none"}}})",
         R"({"sound_check":{"screen":"none"}})"},
        {"a user agent cut at a character's start",
         R"({"facts": {"user_agent": ")" + std::string(511, 'a') + "\xC3\xA9" + R"("}})", nullptr},
        {"facts that are no object", R"({"facts": []})", nullptr},
        {"a user agent with a control character", R"({"facts": {"user_agent": "a\nb"}})", nullptr},
        {"a size of one number", R"({"facts": {"screen": [1920]}})", nullptr},
        {"a size below nothing", R"({"facts": {"window": [-1, 20]}})", nullptr},
        {"a pixel ratio of none", R"({"facts": {"pixel_ratio": 0}})", nullptr},
        {"a latency of a minute", R"({"facts": {"output_latency": 60}})", nullptr},
        {"a consent after the start", R"({"facts": {"consent_before_start": -5}})", nullptr},
        {"a consent two days old", R"({"facts": {"consent_before_start": 172800}})", nullptr},
        {"a screen of another name",
         R"({"facts": {"sound_check": {"screen": "loud", "right": 1, "trials": 1}}})", nullptr},
        {"more right than trials",
         R"({"facts": {"sound_check": {"screen": "huggins", "right": 7, "trials": 6}}})", nullptr},
        {"a screen without its trials", R"({"facts": {"sound_check": {"screen": "huggins"}}})",
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::string kept = ReadStartFacts(c.body, "2026-12-21T10:00:00Z", error);
        if (std::string(c.name) == "a user agent cut at a character's start") {
            // Cut to 512 bytes without splitting the two bytes of its last character.
            ASSERT_EQ(error, "");
            EXPECT_EQ(json::parse(kept)["user_agent"], std::string(511, 'a'));
            continue;
        }
        if (!c.kept) {
            EXPECT_NE(error, "");
            continue;
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(kept, c.kept);
    }
}

TEST(SessionFacts, LaterReportsOnlyRaiseTheCountsAndAreRefusedWhole)
{
    std::string error;
    std::string kept = MergeLaterFacts(R"({"user_agent":"UA"})",
                                       R"({"fullscreen": true, "fullscreen_exits": 3,
                                           "focus_losses": 1, "output_latency": 0.03})",
                                       error);
    EXPECT_EQ(error, "");
    // An earlier report arriving late changes no count, nor that the page was in full screen.
    kept = MergeLaterFacts(
        kept, R"({"fullscreen": false, "fullscreen_exits": 2, "focus_losses": 2})", error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(kept,
              R"({"focus_losses":2,"fullscreen":true,"fullscreen_exits":3,)"
              R"("output_latency":0.03,"user_agent":"UA"})");
    for (const char *refused :
         {"[]", R"({"focus_losses": -1})", R"({"fullscreen_exits": 1.5})", R"({"fullscreen": 1})",
          R"({"base_latency": "0.1"})", R"({"focus_losses": 5, "output_latency": 99})"}) {
        SCOPED_TRACE(refused);
        error.clear();
        EXPECT_EQ(MergeLaterFacts(kept, refused, error), kept);
        EXPECT_NE(error, "");
    }
    // The cells of the sessions table, in the order of its columns.
    EXPECT_EQ(FactCells(kept),
              (std::vector<std::string> {"", "", "yes", "3", "2", "UA", "", "", "", "0.03", ""}));
    EXPECT_EQ(FactCells("").size(), FactColumns().size());
    // Facts the server did not write, as a database changed by hand holds them: no cells.
    for (const char *odd : {R"({"sound_check": {"screen": "huggins"}})", R"({"screen": 5})",
                            R"({"focus_losses": "x"})", "not json"})
        EXPECT_EQ(FactCells(odd), std::vector<std::string>(FactColumns().size())) << odd;
}

TEST(SessionFacts, OnlyTheFourRequirementsAreCounted)
{
    for (const char *name : {"pointer", "window", "audio", "keyboard"})
        EXPECT_TRUE(IsRequirement(name)) << name;
    for (const char *name : {"", "screened_out", "Pointer", "window ", "unmet pointer"})
        EXPECT_FALSE(IsRequirement(name)) << name;
}

} // namespace
