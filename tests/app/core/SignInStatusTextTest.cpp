/*
 * Checks the text pieces of the sign-in status: the shortened token, the escaped user ID, the
 * dated header and the session block. It also covers the user details read from the local
 * platform. The formatting tests run tables of inputs against expected text. UserDetailsTest asks
 * the shared platform with a token issued for "alice" and collects errors through the callback. It
 * shows a failed identity call reported once while the sites are still listed.
 */
#include "app/SignInStatusText.h"

#include "tests/support/ScopedEnv.h"
#include "tests/support/SharedCloud.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

TEST(SignInStatusText, ShortTokenAndEscapedUserID)
{
    const struct {
        std::optional<std::string> token;
        const char* shown;
    } tokens[] = {{std::nullopt, "null"}, {"", ""}, {"1234567", "1234567"}, {"12345678", "123...5678"}};
    for (const auto& c : tokens)
        EXPECT_EQ(SignInStatusText::shortToken(c.token), c.shown) << c.token.value_or("(none)");

    const struct {
        const char* userid;
        const char* escaped;
    } ids[] = {{"00ualice000000000001", "00ualice000000000001"},
               {"https://idp.example/users/42", "https%3A%2F%2Fidp.example%2Fusers%2F42"},
               {"a/b://c:/d", "a%2Fb%3A%2F%2Fc:%2Fd"},
               {"", ""}};
    for (const auto& c : ids)
        EXPECT_EQ(SignInStatusText::escapedUserID(c.userid), c.escaped) << c.userid;
}

TEST(SignInStatusText, HeaderInLocalTime)
{
    const struct {
        const char* tz;
        const char* header;
    } zones[] = {{"UTC0", "=== 1970-01-02 01:01:01 ===\n"}, {"XYZ-2", "=== 1970-01-02 03:01:01 ===\n"}};
    for (const auto& c : zones) {
        testsupport::ScopedEnv tz("TZ", c.tz);
        // tzset makes the C library reread TZ after ScopedEnv changed it.
        tzset();
        EXPECT_EQ(SignInStatusText::header(86400 + 3661), c.header) << c.tz;
    }
    // Each ScopedEnv restored TZ when its iteration ended, and this makes the library pick up the
    // restored zone for later tests.
    tzset();
}

TEST(SignInStatusText, SessionBlockEscapesTheUserID)
{
    KivoCloudAPI::SessionInfo s;
    s.userid = "https://idp.example/u/1";
    s.login = "alice";
    s.email = "alice@acme.example";
    s.firstName = "Alice";
    s.companyCode = "ACME";
    // Every field gets a line even when empty, and the user ID appears both raw and escaped.
    EXPECT_EQ(SignInStatusText::sessionBlock(s), "Session:\n\tuserid: https://idp.example/u/1"
                                                 "\n\tuserid(escaped): https%3A%2F%2Fidp.example%2Fu%2F1"
                                                 "\n\tlogin: alice\n\temail: alice@acme.example\n\tsecondEmail: "
                                                 "\n\tfirstName: Alice\n\tlastName: \n\tcompanyCode: ACME"
                                                 "\n\tmobilePhone: \n");
}

// The identity and job-site details against the local platform.
class UserDetailsTest : public ::testing::Test {
protected:
    testsupport::NoCaEnvironment noCa;
    devcloud::DevcloudLauncher& cloud = testsupport::sharedCloud();
    testsupport::ScopedEnv ca{"CURL_CA_BUNDLE", cloud.caBundle()};
    std::vector<std::string> errors;

    // Each test starts from a fresh platform state.
    void SetUp() override { cloud.resetState(); }

    std::string details(const std::string& token)
    {
        return SignInStatusText::userDetails(cloud.domain(), token,
                                             [this](const std::string& error) { errors.push_back(error); });
    }
};

TEST_F(UserDetailsTest, IdentityAndJobSitesOfTheUser)
{
    const std::string text = details(cloud.issueToken("alice"));
    EXPECT_TRUE(errors.empty());
    // `rfind` from position 0 returns 0 only when the text starts with that prefix.
    EXPECT_EQ(text.rfind("CurrentUserInfo:\n\tnodeId: ", 0), 0u) << text;
    EXPECT_NE(text.find("\n\torganizationName: "), std::string::npos) << text;
    EXPECT_NE(text.find("\nOrra Sites: \n\tname: "), std::string::npos) << text;
    EXPECT_NE(text.find("acme-jobs"), std::string::npos) << text;
    EXPECT_NE(text.find("globex-prepress"), std::string::npos) << text;
    // acme-config exists on the platform but is not a job site, so it must be left out.
    EXPECT_EQ(text.find("acme-config"), std::string::npos) << "not a job site: " << text;
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(UserDetailsTest, FailedIdentityCallIsReportedAndSitesStillListed)
{
    const std::string token = cloud.issueToken("alice");
    // Only the first request to the iam host fails; the site search after it is answered normally.
    cloud.addOverride(
        {{"label", "iam"}, {"path", "/"}, {"match", "prefix"}, {"status", 500}, {"body", "iam down"}, {"times", 1}});
    const std::string text = details(token);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("iam down"), std::string::npos) << errors[0];
    EXPECT_EQ(text.find("nodeId"), std::string::npos) << text;
    EXPECT_NE(text.find("acme-jobs"), std::string::npos) << text;
}

TEST_F(UserDetailsTest, RejectedTokenGivesNoSites)
{
    const std::string text = details("not-a-token");
    EXPECT_EQ(errors.size(), 1u);
    // A rejected token reports one error and leaves both headings with nothing under them.
    EXPECT_EQ(text, "CurrentUserInfo:\n\nOrra Sites: \n");
}
