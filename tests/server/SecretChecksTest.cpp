// The experimenter's secret checked in processes of the server's own.

#include "SecretChecks.h"

#include "Secrets.h"

#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>

using namespace server;

namespace {

// The right secret comes first and again last, so the checks must still work after the refusals
// between.
TEST(SecretChecksTest, TheRightSecretMatchesAndNothingElseDoes)
{
    StartSecrets();
    const std::string secret(64, 'a');
    const std::string hash = SecretHashOf(secret);
    rusage before {};
    ::getrusage(RUSAGE_CHILDREN, &before);
    // The figure is the largest child waited for so far, in KiB on Linux. It has to start below 32
    // MiB, or an earlier child could account for the 60 MiB expected at the end.
    ASSERT_LT(before.ru_maxrss, 32 * 1024);
    auto checks = std::make_unique<SecretChecks>(1);
    const struct
    {
        const char *name;
        std::string secret, hash;
        bool matches;
    } cases[] {
        {"the secret", secret, hash, true},
        {"another", std::string(64, 'b'), hash, false},
        {"the secret cut short", secret.substr(1), hash, false},
        {"an empty one", "", hash, false},
        {"no hash kept", secret, "", false},
        {"a hash that is none", secret, "$argon2id$nonsense", false},
        {"a secret far too long", std::string(5000, 'a'), hash, false},
        {"the secret again", secret, hash, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An optional without a value differs from one holding false, so a check that gave no
        // answer fails the rows expecting a mismatch too.
        EXPECT_EQ(checks->Check(c.secret, c.hash), std::optional<bool>(c.matches));
    }
    // The 64 MiB each check takes were the checking process's, which ends with the checks.
    checks.reset();
    // Children count only once they have ended and been waited for, hence the reset before this
    // reading.
    rusage after {};
    ::getrusage(RUSAGE_CHILDREN, &after);
    EXPECT_GE(after.ru_maxrss, 60 * 1024);
}

} // namespace
