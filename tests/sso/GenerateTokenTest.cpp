/*
 * Tests the exchange of a sign-in session cookie for a token against a local HTTPS server that
 * stands in for the token service. The fixture starts the server for the host
 * token-api.gen.localhost and points CURL_CA_BUNDLE at the server's own CA. It hands the code
 * under test a domain of the form gen.localhost:port, so the token-api. prefix the code adds leads
 * back to the server. Each test sets a canned answer for the token path, then checks the returned
 * token or failure sentence and, where it matters, the request the server received.
 */
#include "sso/GenerateToken.h"
#include "sso/SignInPage.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using testsupport::CannedResponse;
using testsupport::LoopbackServer;
using testsupport::ScopedEnv;

namespace {

// Canned answers are registered under this path, which is also the path GetSignInPage and
// GetTokenAPI end in.
const char* kTokenPath = "/api/v1/token/generate";

class GenerateTokenTest : public ::testing::Test {
protected:
    // Members are built in declaration order, server first, so its CA path and port already exist
    // when ca and domain are made from them.
    GenerateTokenTest()
        : server(LoopbackServer::Scheme::Https, {"token-api.gen.localhost"})
        , ca("CURL_CA_BUNDLE", server.caPath())
        , domain("gen.localhost:" + std::to_string(server.port()))
    {
    }

    LoopbackServer server;
    ScopedEnv ca;
    // With port 8443, for example, this is "gen.localhost:8443", and the request goes to
    // token-api.gen.localhost:8443.
    std::string domain;
};

} // namespace

// Both addresses are the domain with token-api. put in front, plus the token path; a port stays
// attached after the host.
TEST(SignInPageTest, SignInPageAndTokenServiceShareOneAddress)
{
    EXPECT_EQ(SSO::GetSignInPage("eu.example"), "https://token-api.eu.example/api/v1/token/generate");
    EXPECT_EQ(SSO::GetTokenAPI("eu.example"), SSO::GetSignInPage("eu.example"));
    EXPECT_EQ(SSO::GetSignInPage("localhost:8443"), "https://token-api.localhost:8443/api/v1/token/generate");
    EXPECT_STREQ(SSO::kDireVidodeDEString, "DIREVIDODEDE");
}

TEST_F(GenerateTokenTest, AnswerTable)
{
    struct Case {
        int status;
        std::string body;
        std::optional<std::string> token;
    };
    // Only status 200 with a body that begins and ends with a quote gives a token, and the text
    // between the quotes is used as it stands. A lone quote counts as both ends and gives an empty
    // token, not none, while 201 gives none like any other non-200 status.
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
        server.setResponse("POST", kTokenPath,
                           CannedResponse(c.status, {{"Content-Type", "application/json"}}, c.body));
        // The same server serves every case; each setResponse replaces the previous answer for the
        // path.
        EXPECT_EQ(SSO::GenerateToken(domain, "session-1"), c.token);
    }
}

TEST_F(GenerateTokenTest, PostsTheSessionCookieToTheTokenService)
{
    server.setResponse("POST", kTokenPath, CannedResponse(200, {}, "\"tok\""));
    // The session value goes into the cookie untouched: %2F and the trailing == are neither
    // decoded nor escaped.
    ASSERT_EQ(SSO::GenerateToken(domain, "s3ss%2Fion=="), std::optional<std::string>("tok"));
    const auto request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, kTokenPath);
    EXPECT_EQ(request.hostName(), "token-api.gen.localhost");
    // Exactly one Cookie header, of the form name=value, with the name from kDireVidodeDEString.
    EXPECT_EQ(request.headerValues("Cookie"), std::vector<std::string>{"DIREVIDODEDE=s3ss%2Fion=="});
    EXPECT_FALSE(request.hasHeader("KivoCloud-Token"));
    EXPECT_EQ(request.body, "");
}

// A CR or LF in the session value could start a new header line, so the value is refused before
// any connection is made; a request count of zero proves nothing was sent.
TEST_F(GenerateTokenTest, SessionValueThatWouldBreakTheHeaderIsRefused)
{
    server.setResponse("POST", kTokenPath, CannedResponse(200, {}, "\"tok\""));
    EXPECT_EQ(SSO::GenerateToken(domain, "abc\r\nX-Injected: 1"), std::nullopt);
    EXPECT_EQ(SSO::GenerateToken(domain, "abc\ndef"), std::nullopt);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(GenerateTokenTest, TransferFailureGivesNoToken)
{
    const std::string unreachable = domain;
    server.stop();
    EXPECT_EQ(SSO::GenerateToken(unreachable, "session-1"), std::nullopt);
}

// Once both CA variables are removed, the server's private CA is no longer trusted, so the TLS
// handshake fails and no token results.
TEST_F(GenerateTokenTest, UntrustedCertificateGivesNoToken)
{
    server.setResponse("POST", kTokenPath, CannedResponse(200, {}, "\"tok\""));
    ScopedEnv noCa("CURL_CA_BUNDLE", std::nullopt);
    ScopedEnv noCert("SSL_CERT_FILE", std::nullopt);
    EXPECT_EQ(SSO::GenerateToken(domain, "session-1"), std::nullopt);
    EXPECT_EQ(SSO::ExchangeSessionForToken(domain, "session-1").failure,
              "Sign-in failed: Cannot reach token-api." + domain +
                  ": certificate not trusted (set CURL_CA_BUNDLE for a private CA)");
}

// No token always comes with a sentence that says why, naming the token service.
TEST_F(GenerateTokenTest, EveryFailureSaysWhy)
{
    const std::string host = "token-api." + domain;
    struct Case {
        int status;
        std::string body;
        std::string failure;
    };
    const Case cases[] = {
        {500, "\"abc\"", "Sign-in failed: " + host + " answered HTTP 500"},
        {200, "abc", "Sign-in failed: " + host + " sent no token"},
        {200, "", "Sign-in failed: " + host + " sent no token"},
        // The answer is one quoted token; a megabyte is far past any.
        {200, "\"" + std::string((1 << 20) - 1, 'x') + "\"",
         "Sign-in failed: Answer from " + host + " refused: larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        server.setResponse("POST", kTokenPath, CannedResponse(c.status, {}, c.body));
        const SSO::TokenExchange exchange = SSO::ExchangeSessionForToken(domain, "session-1");
        EXPECT_EQ(exchange.token, std::nullopt);
        EXPECT_EQ(exchange.failure, c.failure);
    }
    // A session value that would break the header is blamed on the cookie, not on the token
    // service.
    EXPECT_EQ(SSO::ExchangeSessionForToken(domain, "a\nb").failure,
              "Sign-in failed: the sign-in page set an unusable session cookie");
    const std::string longest(1 << 20, 'y');
    // substr(2) leaves 1048574 bytes, and the two quotes bring the body to exactly 1048576, which
    // is still accepted.
    server.setResponse("POST", kTokenPath, CannedResponse(200, {}, "\"" + longest.substr(2) + "\""));
    EXPECT_EQ(SSO::ExchangeSessionForToken(domain, "session-1").token, longest.substr(2)) << "exactly the limit";
    server.setResponse("POST", kTokenPath, CannedResponse(200, {}, "\"tok\""));
    EXPECT_EQ(SSO::ExchangeSessionForToken(domain, "session-1").token, std::optional<std::string>("tok"));
    EXPECT_EQ(SSO::ExchangeSessionForToken(domain, "session-1").failure, "");

    const std::string refused = domain;
    server.stop();
    EXPECT_EQ(SSO::ExchangeSessionForToken(refused, "session-1").failure,
              "Sign-in failed: Cannot reach " + host + ": connection refused");
}

// A stalled token service ends the exchange at its time limit, or at once when it is cancelled. The limit is
// taken shorter here so the test does not wait out the product's 30 s, which stays the default.
TEST_F(GenerateTokenTest, AStalledServiceTimesOutOrIsCancelled)
{
    CannedResponse stalled(200, {}, "\"late\"");
    stalled.delay = std::chrono::minutes(5);
    server.setResponse("POST", kTokenPath, stalled);
    const std::string host = "token-api." + domain;

    // The canceller waits until the server has received the request, so the flag is raised during
    // the transfer rather than before it starts.
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        server.waitForRequests(1, std::chrono::seconds(20));
        cancel = true;
    });
    const SSO::TokenExchange cancelled = SSO::ExchangeSessionForToken(domain, "session-1", &cancel);
    // Joined before the checks so the thread never outlives cancel.
    canceller.join();
    EXPECT_EQ(cancelled.token, std::nullopt);
    EXPECT_EQ(cancelled.failure, "Sign-in failed: Request to " + host + " cancelled");

    // The last argument is the limit in milliseconds: 1500 appears in the sentence as "1.5 s".
    const SSO::TokenExchange timedOut = SSO::ExchangeSessionForToken(domain, "session-1", nullptr, 1500);
    EXPECT_EQ(timedOut.token, std::nullopt);
    EXPECT_EQ(timedOut.failure, "Sign-in failed: No answer from " + host + ": timed out after 1.5 s");
}
