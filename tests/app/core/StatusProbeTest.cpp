/*
 * Checks `probeStatus` and `fetchUserDetails` against the shared platform, counting requests
 * through the proxy host's log. The probe always sends HEAD /session/current/info. With a token it
 * also sends GET on the same path and keeps the HTTP code and login. The tests show four
 * behaviours. A failing probe does not skip the session. An unreachable domain yields a curl
 * error, no server and session code 0. The user details ask the identity first and the sites
 * after, even when the identity call fails.
 */
#include "app/StatusProbe.h"

#include "http/CurlWrapper.h"
#include "tests/support/RefusingPort.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SharedCloud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// The status refresh's first questions against the local platform, as the window and `kivo status` ask them.
class StatusProbeTest : public ::testing::Test {
protected:
    testsupport::NoCaEnvironment noCa;
    devcloud::DevcloudLauncher& cloud = testsupport::sharedCloud();
    testsupport::ScopedEnv ca{"CURL_CA_BUNDLE", cloud.caBundle()};

    void SetUp() override { cloud.resetState(); }

    // "METHOD target" of each request the proxy host received, in arrival order.
    std::vector<std::string> proxyRequests() const
    {
        std::vector<std::string> seen;
        // Sorted, so the order in which the requests arrive does not affect the comparison;
        // `expected` is sorted the same way.
        for (const auto& entry : cloud.requestLog("proxy"))
            seen.push_back(entry.value("method", "") + " " + entry.value("target", ""));
        std::sort(seen.begin(), seen.end());
        return seen;
    }
};

} // namespace

TEST_F(StatusProbeTest, AsksTheProbeAndWithATokenTheSession)
{
    const struct {
        const char* name;
        std::optional<std::string> token;
        int sessionCode; // 0: no session asked
        const char* login;
    } cases[] = {
        {"no token", std::nullopt, 0, ""},
        {"valid token", cloud.issueToken("alice"), 200, "alice"},
        {"refused token", std::string("not-a-token"), 401, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared per case, so `proxyRequests` holds only this case's requests.
        cloud.clearLog();
        const StatusProbe probe = probeStatus(cloud.domain(), c.token);
        ASSERT_TRUE(probe.probe);
        EXPECT_TRUE(probe.available());
        EXPECT_FALSE(probe.server().empty());
        ASSERT_EQ(probe.session.has_value(), c.sessionCode != 0);
        std::vector<std::string> expected{"HEAD /session/current/info"};
        if (probe.session) {
            EXPECT_EQ(probe.session->httpCode, c.sessionCode);
            EXPECT_EQ(probe.session->value.login, c.login);
            // A session ID is present only for the 200 answer.
            EXPECT_EQ(probe.sessionId().empty(), c.sessionCode != 200);
            expected.push_back("GET /session/current/info");
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(proxyRequests(), expected);
    }
}

TEST_F(StatusProbeTest, AFailingProbeLeavesTheSessionAlone)
{
    const std::string token = cloud.issueToken("alice");
    // Only the HEAD fails, and only once; the GET of the session is still answered.
    cloud.addOverride({{"label", "proxy"},
                       {"method", "HEAD"},
                       {"path", "/session/current/info"},
                       {"status", 503},
                       {"body", ""},
                       {"times", 1}});
    const StatusProbe probe = probeStatus(cloud.domain(), token);
    EXPECT_FALSE(probe.available());
    EXPECT_EQ(probe.probe->httpCode(), 503);
    ASSERT_TRUE(probe.session);
    EXPECT_EQ(probe.session->httpCode, 200);
    EXPECT_EQ(probe.session->value.login, "alice");
}

TEST_F(StatusProbeTest, AnUnreachableDomainAnswersNeither)
{
    // Connections to this port are refused, so no HTTP answer arrives for the probe or the
    // session.
    testsupport::RefusingPort refusing;
    const std::string domain = "localhost:" + std::to_string(refusing.port());
    const StatusProbe probe = probeStatus(domain, std::string("some-token"));
    EXPECT_FALSE(probe.available());
    EXPECT_NE(probe.probe->curlCode(), 0);
    EXPECT_EQ(probe.server(), "");
    ASSERT_TRUE(probe.session);
    // Code 0: no HTTP status was received, yet a session result is still recorded because a token
    // was given.
    EXPECT_EQ(probe.session->httpCode, 0);
}

// With a valid session the identity comes first and the sites after it, for the window and `kivo status` alike; a
// failed identity call does not stop the sites.
TEST_F(StatusProbeTest, DetailsAskTheIdentityThenTheSites)
{
    for (const int identityStatus : {200, 503}) {
        SCOPED_TRACE(identityStatus);
        // Reset inside the loop, so the override of the 503 pass cannot reach the 200 pass.
        cloud.resetState();
        const std::string token = cloud.issueToken("alice");
        if (identityStatus != 200)
            cloud.addOverride({{"label", "iam"}, {"status", identityStatus}, {"body", ""}, {"times", 1}});
        cloud.clearLog();
        std::optional<size_t> sitesAskedBeforeIdentity;
        const UserDetails details = fetchUserDetails(cloud.domain(), token, [&](const auto& user) {
            EXPECT_EQ(user.httpCode, identityStatus);
            // The callback runs when the identity answer is in; a search count of zero then shows
            // no site request was sent before it.
            sitesAskedBeforeIdentity = cloud.requestLog("search").size();
        });
        // Compares the optional with 0, so this also fails if the callback never ran and the value
        // stayed empty.
        EXPECT_EQ(sitesAskedBeforeIdentity, 0u);
        EXPECT_EQ(details.hasUser(), identityStatus == 200);
        EXPECT_EQ(cloud.requestLog("iam").size(), 1u);
        EXPECT_EQ(cloud.requestLog("search").size(), 1u);
        ASSERT_TRUE(details.hasSites());
        EXPECT_FALSE(details.sites.value.empty());
    }
}
