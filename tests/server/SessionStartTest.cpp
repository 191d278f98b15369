// The session start as the server reads it, and who may do what with a request, tried on the
// functions the handlers call.

#include "Access.h"
#include "RecordStore.h"
#include "Secrets.h"
#include "SessionStart.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

using namespace server;

namespace {

const std::vector<std::string> Kept {"PROLIFIC_PID", "STUDY_ID", "SESSION_ID", "LAB_ID"};

struct StartCase
{
    const char *name;
    std::string body;
    // Empty: the start is read, with these parameters.
    const char *error;
    RecruitingParameters parameters;
};

TEST(SessionStartTest, TheBodyIsReadOrRefusedSayingWhy)
{
    const std::vector<StartCase> cases {
        {"no body", "", "", {}},
        {"no parameters", "{}", "", {}},
        {"kept ones in the study's order, others dropped",
         R"({"parameters": {"LAB_ID": "l", "NOT_KEPT": "x", "PROLIFIC_PID": "p"}})",
         "",
         {{"PROLIFIC_PID", "p"}, {"LAB_ID", "l"}}},
        {"a parameter at the longest", R"({"parameters": {"STUDY_ID": ")" + std::string(256, 'x') + "\"}}",
         "",
         {{"STUDY_ID", std::string(256, 'x')}}},
        {"a parameter not kept may be anything", R"({"parameters": {"OTHER": [1, 2]}})", "", {}},
        {"not JSON", "{", "the body must be", {}},
        {"not an object", "[]", "the body must be", {}},
        {"parameters not an object", R"({"parameters": [1]})", "the body must be", {}},
        {"a parameter not text", R"({"parameters": {"PROLIFIC_PID": 5}})",
         "the recruiting parameter PROLIFIC_PID must be a text of at most 256 bytes", {}},
        {"a parameter too long",
         R"({"parameters": {"SESSION_ID": ")" + std::string(257, 'x') + "\"}}",
         "the recruiting parameter SESSION_ID must be", {}},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.name);
        const SessionStartReading reading = ReadSessionStart(c.body, Kept);
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(reading.request) << reading.error;
            EXPECT_EQ(reading.request->parameters, c.parameters);
        } else {
            EXPECT_FALSE(reading.request);
            EXPECT_NE(reading.error.find(c.error), std::string::npos) << reading.error;
        }
    }
}

class AccessTest : public ::testing::Test
{
protected:
    AccessTest()
    {
        StartSecrets();
        store = OpenStore(folder.path + "/records.sqlite");
        store->SetSecretHash(SecretHashOf(secret), false);
        session = StartStudySession(*store, "demo", 3, {});
        other = StartStudySession(*store, "demo", 3, {});
    }

    TempFolder folder;
    std::unique_ptr<RecordStore> store;
    const std::string secret = std::string(64, 'a');
    StartedSession session, other;
};

struct AccessCase
{
    const char *name;
    Action action;
    std::string authorization;
    std::string sessionId;
    int status;
};

TEST_F(AccessTest, EachActionIsOpenOnlyToWhoMayDoIt)
{
    Access access(*store, 0);
    const std::string own = "Bearer " + session.token;
    const std::vector<AccessCase> cases {
        {"the page, by anyone", Action::ReadPage, "", "", 200},
        {"a session start, by anyone", Action::StartSession, "", "", 200},
        {"a record with its session's token", Action::AddRecord, own, session.id, 200},
        {"the state with its session's token", Action::ReadSession, own, session.id, 200},
        {"a record without a token", Action::AddRecord, "", session.id, 401},
        {"a record with another session's token", Action::AddRecord, "Bearer " + other.token,
         session.id, 401},
        {"a record with the secret", Action::AddRecord, "Bearer " + secret, session.id, 401},
        {"a record to no session", Action::AddRecord, own, std::string(32, '0'), 404},
        {"a token not as a bearer", Action::AddRecord, session.token, session.id, 401},
        {"results with the secret", Action::ReadResults, "Bearer " + secret, "", 200},
        {"results without it", Action::ReadResults, "", "", 401},
        {"results with a wrong one", Action::ReadResults, "Bearer " + std::string(64, 'b'), "",
         401},
        {"results with a subject's token", Action::ReadResults, own, "", 401},
    };
    for (const AccessCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Grant grant = access.Authorise({"127.0.0.1", c.authorization}, c.action, c.sessionId);
        EXPECT_EQ(grant.status, c.status) << grant.error;
        EXPECT_EQ(grant.Allowed(), c.status == 200);
        if (c.status != 200)
            EXPECT_FALSE(grant.error.empty());
        // A subject's grant names the session its token opened, and no other.
        if (grant.Allowed() && c.action == Action::AddRecord) {
            ASSERT_TRUE(grant.session);
            EXPECT_EQ(grant.session->id, session.id);
        }
    }
}

TEST_F(AccessTest, SessionStartsAreCountedPerAddress)
{
    Access access(*store, 2);
    std::vector<int> statuses;
    for (const char *address : {"10.0.0.1", "10.0.0.1", "10.0.0.2", "10.0.0.1"})
        statuses.push_back(access.Authorise({address, ""}, Action::StartSession).status);
    EXPECT_EQ(statuses, (std::vector<int> {200, 200, 200, 429}));
}

} // namespace
