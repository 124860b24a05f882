/*
 * Checks SSO::GenerateToken against a LoopbackServer over HTTPS, with CURL_CA_BUNDLE pointing at
 * that server's CA, and checks how the sign-in page and token service addresses are built. Each
 * case sets the canned POST answer and asserts on the returned token and on the request the server
 * recorded.
 */
#include "sso/GenerateToken.h"
#include "sso/SignInPage.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

using testsupport::CannedResponse;
using testsupport::LoopbackServer;
using testsupport::ScopedEnv;

namespace {

const char* kTokenPath = "/api/v1/token/generate";

// Members are constructed in declaration order, so server exists before ca and domain read its CA
// path and port.
class GenerateTokenTest : public ::testing::Test {
protected:
    GenerateTokenTest()
        : server(LoopbackServer::Scheme::Https, {"token-api.gen.localhost"})
        , ca("CURL_CA_BUNDLE", server.caPath())
        , domain("gen.localhost:" + std::to_string(server.port()))
    {
    }

    LoopbackServer server;
    ScopedEnv ca;
    std::string domain;
};

} // namespace

TEST(SignInPageTest, SignInPageAndTokenServiceShareOneAddress)
{
    // The service host is "token-api." plus the domain; a port stays part of the domain, as the
    // second URL shows.
    EXPECT_EQ(SSO::GetSignInPage("eu.example"), "https://token-api.eu.example/api/v1/token/generate");
    EXPECT_EQ(SSO::GetTokenAPI("eu.example"), SSO::GetSignInPage("eu.example"));
    EXPECT_EQ(SSO::GetSignInPage("localhost:8443"), "https://token-api.localhost:8443/api/v1/token/generate");
    // The cookie name that requests carry must equal this constant.
    EXPECT_STREQ(SSO::kDireVidodeDEString, "DIREVIDODEDE");
}

TEST_F(GenerateTokenTest, AnswerTable)
{
    struct Case {
        int status;
        std::string body;
        std::optional<std::string> token;
    };
    // A token comes back only for status 200 with a body that starts and ends with a double quote;
    // the text between the quotes is returned as it stands.
    const Case cases[] = {
        {200, "\"abc\"", std::string("abc")},
        {200, "abc", std::nullopt},
        {200, "\"", std::string()},
        {200, "\"\"", std::string()},
        {200, "\"a\\\"b\"", std::string("a\\\"b")}, // taken unchanged, no JSON unescaping
        {200, "", std::nullopt},
        {200, "\"abc", std::nullopt},
        {201, "\"abc\"", std::nullopt},
        {401, "\"abc\"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        // Each case replaces the previous canned answer on the same server.
        server.setResponse("POST", kTokenPath,
                           CannedResponse(c.status, {{"Content-Type", "application/json"}}, c.body));
        EXPECT_EQ(SSO::GenerateToken(domain, "session-1"), c.token);
    }
}

TEST_F(GenerateTokenTest, PostsTheSessionCookieToTheTokenService)
{
    server.setResponse("POST", kTokenPath, CannedResponse(200, {}, "\"tok\""));
    // Percent signs and "=" in the session value reach the Cookie header unchanged.
    ASSERT_EQ(SSO::GenerateToken(domain, "s3ss%2Fion=="), std::optional<std::string>("tok"));
    const auto request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, kTokenPath);
    EXPECT_EQ(request.hostName(), "token-api.gen.localhost");
    EXPECT_EQ(request.headerValues("Cookie"), std::vector<std::string>{"DIREVIDODEDE=s3ss%2Fion=="});
    // Only the cookie authenticates the request: there is no token header and no body.
    EXPECT_FALSE(request.hasHeader("KivoCloud-Token"));
    EXPECT_EQ(request.body, "");
}

TEST_F(GenerateTokenTest, SessionValueThatWouldBreakTheHeaderIsRefused)
{
    server.setResponse("POST", kTokenPath, CannedResponse(200, {}, "\"tok\""));
    EXPECT_EQ(SSO::GenerateToken(domain, "abc\r\nX-Injected: 1"), std::nullopt);
    EXPECT_EQ(SSO::GenerateToken(domain, "abc\ndef"), std::nullopt);
    // A CR or LF is refused before any connection is made, so the server recorded nothing.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(GenerateTokenTest, TransferFailureGivesNoToken)
{
    const std::string unreachable = domain;
    // The server is stopped, so the POST cannot connect.
    server.stop();
    EXPECT_EQ(SSO::GenerateToken(unreachable, "session-1"), std::nullopt);
}

TEST_F(GenerateTokenTest, UntrustedCertificateGivesNoToken)
{
    server.setResponse("POST", kTokenPath, CannedResponse(200, {}, "\"tok\""));
    // Both variables are cleared for this scope, so curl is no longer given the loopback server's
    // CA.
    ScopedEnv noCa("CURL_CA_BUNDLE", std::nullopt);
    ScopedEnv noCert("SSL_CERT_FILE", std::nullopt);
    EXPECT_EQ(SSO::GenerateToken(domain, "session-1"), std::nullopt);
}
