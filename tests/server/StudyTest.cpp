/*
 * Checks how a study folder becomes the server's settings and how a completion link is filled in
 * for one session. Two table-driven tests write the same valid study into a fresh temporary folder
 * for each case, vary only online.json, and compare what LoadStudy returns. A refused study has no
 * settings and a problem text that names online.json. Filling in a link needs no folder, so that
 * test passes link templates and values straight to CompletionLinkFor. The last test runs the real
 * command line program and loads the folder it made, which ties the two programs to one folder
 * format.
 */
#include "Study.h"

#include "ServerTestSupport.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The study's settings as the server reads them from online.json: what it takes, and what makes
// the study unable to start a session.
TEST(LoadStudy, OnlineSettings)
{
    struct Case
    {
        const char *name;
        const char *json; // nullptr: no online.json
        const char *completion; // the link taken, or nullptr when the study is refused
        // Left empty in the refused cases, where the loop stops before comparing it. The defaults
        // of the two fields below are what the settings must hold when online.json leaves those
        // keys out.
        std::vector<std::string> parameters;
        bool open = true;
        std::int64_t maxSubjects = 0;
    };
    // These three are expected whatever online.json says. The lab's own names come after them, and
    // the vectors are compared in order, so a change of order fails the test.
    const std::vector<std::string> always {"PROLIFIC_PID", "STUDY_ID", "SESSION_ID"};
    // Rows are filled by position, so a new field belongs at the end of Case, with a default. The
    // javascript link needs the raw string delimiter j because its text contains a parenthesis
    // followed by a quote, which would end a plain raw string early.
    const Case cases[] = {
        {"no file", nullptr, "", always},
        {"an empty object", "{}", "", always},
        {"no completion link yet", R"({"completion_url": ""})", "", always},
        {"a link and a parameter of the lab's",
         R"({"completion_url": "https://app.example.org/c?cc=1", "recruiting_parameters": ["LAB"]})",
         "https://app.example.org/c?cc=1",
         {"PROLIFIC_PID", "STUDY_ID", "SESSION_ID", "LAB"}},
        {"a link that is no web address",
         R"j({"completion_url": "javascript:alert(1)"})j",
         nullptr,
         {}},
        {"a link that is no text", R"({"completion_url": null})", nullptr, {}},
        {"not an object", "[]", nullptr, {}},
        {"a parameter that is no name", R"({"recruiting_parameters": ["a b"]})", nullptr, {}},
        {"a link ending in a kept parameter's value",
         R"({"completion_url": "https://lab.sona-systems.com/webstudy_credit.aspx?experiment_id=1&credit_token=ab&survey_code={id}",
             "recruiting_parameters": ["id"]})",
         "https://lab.sona-systems.com/webstudy_credit.aspx?experiment_id=1&credit_token=ab&"
         "survey_code={id}",
         {"PROLIFIC_PID", "STUDY_ID", "SESSION_ID", "id"}},
        {"a link naming a parameter that is not kept",
         R"({"completion_url": "https://example.org/c?code={id}"})",
         nullptr,
         {}},
        {"a link with a brace left open",
         R"({"completion_url": "https://example.org/c?code={id", "recruiting_parameters": ["id"]})",
         nullptr,
         {}},
        {"the pilot link's key as a parameter",
         R"({"recruiting_parameters": ["pilot"]})",
         nullptr,
         {}},
        {"closed", R"({"state": "closed"})", "", always, false},
        {"open, at most 40 subjects", R"({"state": "open", "max_subjects": 40})", "", always, true,
         40},
        {"a state of another word", R"({"state": "paused"})", nullptr, {}},
        {"a state that is no text", R"({"state": false})", nullptr, {}},
        {"no subject at all", R"({"max_subjects": 0})", nullptr, {}},
        {"a maximum not whole", R"({"max_subjects": 2.5})", nullptr, {}},
        {"a maximum as text", R"({"max_subjects": "40"})", nullptr, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew in each pass, so an online.json written for one case can't be found by
        // another, such as the one that expects no file.
        TempFolder folder;
        folder.Write("studies/s/testitems.txt", "toip\ttoing\tlvog\t2.5\r\n");
        folder.Write("studies/s/fillers.txt", "vegr\tlem\t4\r\n");
        servertest::WriteScriptSounds(folder.path + "/studies/s");
        // A null pointer means the file is not written at all, which is a different case from an
        // empty object, though both must give the same settings.
        if (c.json)
            folder.Write("studies/s/online.json", c.json);
        const server::StudyLoad load = server::LoadStudy(folder.path + "/studies", "s");
        // Holds for refused studies too: a bad online.json must not look like a study that doesn't
        // exist.
        EXPECT_TRUE(load.found);
        if (!c.completion) {
            EXPECT_FALSE(load.settings);
            EXPECT_NE(load.problem.find("online.json"), std::string::npos) << load.problem;
            continue;
        }
        // ASSERT leaves the whole test rather than just this case, because the lines below
        // dereference the settings.
        ASSERT_TRUE(load.settings) << load.problem;
        // The link is kept as written, with {id} still in it. Values go in only when
        // CompletionLinkFor is called for a session.
        EXPECT_EQ(load.settings->completionUrl, c.completion);
        EXPECT_EQ(load.settings->recruitingParameters, c.parameters);
        // The one item row and the one filler row written above make three trials together.
        EXPECT_EQ(load.settings->trialCount, 3);
        EXPECT_EQ(load.settings->open, c.open);
        EXPECT_EQ(load.settings->maxSubjects, c.maxSubjects);
    }
}

// What the page does around the experiment, as online.json sets it: what is taken, the pass
// mark that follows the number of trials, and every setting that makes the study unable to run.
TEST(LoadStudy, SettingsAroundTheExperiment)
{
    struct Case
    {
        const char *name;
        const char *json;
        bool runs;
        bool soundCheck = false, fullscreen = false;
        const char *screen = "none";
        // The defaults when online.json sets neither. Without a pass mark of its own, a study gets
        // one from its trials: 6 give 5, 12 give 10, and 1 gives 1, not 0, which would be refused.
        int trials = 6, pass = 5;
        const char *screenOut = "";
    };
    // Several refused rows set trials or a pass mark without naming a headphone screen, so those
    // numbers must be checked even when no screen is asked for. In the row with 4 trials and a
    // pass mark of 5, it is the pair that is refused.
    const Case cases[] = {
        {"none of them", "{}", true},
        {"a tone and the full screen", R"({"sound_check": true, "fullscreen": true})", true, true,
         true},
        {"the Huggins screen as told",
         R"({"headphone_screen": "huggins", "headphone_trials": 8, "headphone_pass": 7,
             "screen_out_url": "https://app.example.org/submissions/complete?cc=OUT"})",
         true, false, false, "huggins", 8, 7,
         "https://app.example.org/submissions/complete?cc=OUT"},
        {"the antiphase screen, its pass mark from its trials",
         R"({"headphone_screen": "antiphase", "headphone_trials": 12})", true, false, false,
         "antiphase", 12, 10},
        {"one trial", R"({"headphone_screen": "huggins", "headphone_trials": 1})", true, false,
         false, "huggins", 1, 1},
        {"no screen named so", R"({"headphone_screen": "loudness"})", false},
        {"a sound check that is no yes or no", R"({"sound_check": "yes"})", false},
        {"no trial", R"({"headphone_trials": 0})", false},
        {"too many trials", R"({"headphone_trials": 31})", false},
        {"trials that are no whole number", R"({"headphone_trials": 6.5})", false},
        {"a pass mark above the trials", R"({"headphone_trials": 4, "headphone_pass": 5})", false},
        {"a pass mark of none", R"({"headphone_pass": 0})", false},
        {"a screen-out link that is no web address", R"j({"screen_out_url": "javascript:x"})j",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.Write("studies/s/testitems.txt", "toip\ttoing\tlvog\t2.5\r\n");
        folder.Write("studies/s/fillers.txt", "vegr\tlem\t4\r\n");
        servertest::WriteScriptSounds(folder.path + "/studies/s");
        folder.Write("studies/s/online.json", c.json);
        const server::StudyLoad load = server::LoadStudy(folder.path + "/studies", "s");
        if (!c.runs) {
            EXPECT_FALSE(load.settings);
            // Stricter than the search in the test above: the file name must be followed by a
            // colon and a space.
            EXPECT_NE(load.problem.find("online.json: "), std::string::npos) << load.problem;
            continue;
        }
        ASSERT_TRUE(load.settings) << load.problem;
        EXPECT_EQ(load.settings->soundCheck, c.soundCheck);
        EXPECT_EQ(load.settings->fullscreen, c.fullscreen);
        EXPECT_EQ(load.settings->headphoneScreen, c.screen);
        EXPECT_EQ(load.settings->headphoneTrials, c.trials);
        EXPECT_EQ(load.settings->headphonePass, c.pass);
        EXPECT_EQ(load.settings->screenOutUrl, c.screenOut);
    }
}

// The completion link of one session: each {NAME} is the session's value of it, as a URL's query
// may carry it.
TEST(CompletionLink, EachPlaceholderIsTheSessionsValuePercentEncoded)
{
    // PROLIFIC_PID mixes a space, characters with a meaning in URLs and a two-byte UTF-8 letter.
    // STUDY_ID is present but empty, while SESSION_ID is missing on purpose; both must leave
    // nothing in the link.
    const std::vector<std::pair<std::string, std::string>> parameters {
        {"id", "12345"}, {"PROLIFIC_PID", "a b&c=d/\xc3\xa9"}, {"STUDY_ID", ""}};
    // Only inserted values are encoded, not the link's own text: the slash in the value becomes
    // %2F while those of the path stay. Encoding goes byte by byte, so the bytes C3 A9 become
    // %C3%A9. A name used twice is replaced both times.
    const struct
    {
        const char *link;
        const char *made;
    } cases[] {
        {"https://example.org/done?cc=C0DE", "https://example.org/done?cc=C0DE"},
        {"https://x.sona-systems.com/webstudy_credit.aspx?experiment_id=7&survey_code={id}",
         "https://x.sona-systems.com/webstudy_credit.aspx?experiment_id=7&survey_code=12345"},
        {"https://example.org/{id}/{id}?p={PROLIFIC_PID}",
         "https://example.org/12345/12345?p=a%20b%26c%3Dd%2F%C3%A9"},
        {"https://example.org/?s={STUDY_ID}&x={SESSION_ID}", "https://example.org/?s=&x="},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(server::CompletionLinkFor(c.link, parameters), c.made);
    }
}

// A study folder as veltran-companion new --online makes it is one the server runs.
TEST(LoadStudy, AFolderMadeByNewOnline)
{
    // The shell's command -v exits with a status other than 0 when the program isn't on the path,
    // and the test is then skipped instead of failing.
    if (servertest::RunCommand({"/bin/sh", "-c", "command -v espeak-ng >/dev/null"}).status != 0)
        GTEST_SKIP() << "espeak-ng is not installed";
    TempFolder folder;
    // The words are written in UTF-8, where the letter ö is the two bytes C3 B6. Write returns the
    // path, which the command below takes as an argument.
    const std::string items = folder.Write("items.txt", "pl\xC3\xB6m\tpl\xC3\xB6n\tn\t1\r\n");
    const std::string fillers = folder.Write("fillers.txt", "vegr\tn\t4\r\n");
    const servertest::CommandResult made
        = servertest::RunCommand({VELTRAN_COMPANION, "new", "--online", folder.path + "/studies/s",
                                  "--items", items, "--fillers", fillers, "--quiet"});
    // Must hold before loading, since there is no study to check otherwise; the command's output
    // is shown on failure.
    ASSERT_EQ(made.status, 0) << made.out;
    const server::StudyLoad load = server::LoadStudy(folder.path + "/studies", "s");
    ASSERT_TRUE(load.settings) << load.problem;
    EXPECT_EQ(load.settings->completionUrl, "");
    EXPECT_EQ(load.settings->trialCount, 3);
    // Asks for the sound by its Latin-1 name, where ö is the single byte F6, although the item
    // list was UTF-8. This catches a mismatch in encoding between the program that makes the
    // sounds and the server that looks them up.
    EXPECT_TRUE(server::ReadFolderFile(folder.path + "/studies/s", "pl\xF6m.wav").found);
}

} // namespace
