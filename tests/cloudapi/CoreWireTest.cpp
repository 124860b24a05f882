/*
 * Checks the plumbing every cloud call shares: how the config puts the domain into URLs and adds
 * the token header, how the service probe reads the status and the Server header, and how a result
 * reports status, transport failures and error text. Most tests use the WireTest fixture. They
 * register a canned answer per method, service and path, make one call, then inspect the single
 * recorded request with onlyRequest. Other tests build a Factory or a probe against a port where
 * nothing listens, so failure paths run without the fixture's server. The development probes read
 * their URLs from a deployment file named by an environment variable.
 */
#include "WireFixture.h"

#include "cloudapi/CloudConfig.h"
#include "cloudapi/Development.h"
#include "cloudapi/ServiceAvailability.h"
#include "http/CurlWrapper.h"
#include "tests/support/TempDir.h"

#include <fstream>

using namespace KivoCloudAPI;
using testsupport::CannedResponse;

// The domain text itself holds the placeholder, yet each occurrence in the template is replaced
// once and the inserted text is not scanned again. With an empty token the header line is still
// produced, ending in the colon and a space.
TEST(CloudConfigTest, DomainReplacedOnceAndTokenHeaderAlwaysPresent)
{
    const CloudConfig config("x__DOMAIN__y", "");
    EXPECT_EQ(config.GenerateAPI("https://a.__DOMAIN__/__DOMAIN__"), "https://a.x__DOMAIN__y/x__DOMAIN__y");
    EXPECT_EQ(config.TokenHeader(), "KivoCloud-Token: ");
    // make_curlwrapper applies the same substitution to its URL and starts the wrapper with the
    // token header as its only header.
    const auto curl = config.make_curlwrapper("https://proxy.__DOMAIN__/p");
    EXPECT_EQ(curl->url(), "https://proxy.x__DOMAIN__y/p");
    EXPECT_EQ(curl->headers(), std::vector<std::string>{"KivoCloud-Token: "});
    EXPECT_EQ(curl->httpCode(), 0); // nothing is sent yet
}

// The token header line is sent even for an empty token. headerLines builds the full expected list
// for the proxy host, so an extra or missing header breaks the vector comparison.
TEST_F(WireTest, EveryCallCarriesTheTokenHeaderEvenWhenEmpty)
{
    answerJson("GET", "proxy", "/user/my/sessions", 200, "[]");
    Factory anonymous(domain, "");
    const auto ret = anonymous.Proxy()->Sessions();
    EXPECT_EQ(ret.httpCode, 200);
    // An empty value travels as a bare "Name:" line.
    EXPECT_EQ(onlyRequest().headerLines, headerLines("proxy", {"KivoCloud-Token:"}));
}

// IsTokenValid sends a HEAD to the session info path and maps only status 200 to true. For 204 and
// 401 it returns false but still passes the status back, with no exception.
TEST_F(WireTest, IsTokenValidCountsOnly200)
{
    struct Case {
        int status;
        bool valid;
    };
    for (const Case c : {Case{200, true}, Case{204, false}, Case{401, false}}) {
        // Cleared each round so onlyRequest sees only the request made for this case.
        server.clearRequests();
        answer("HEAD", "proxy", "/session/current/info", {c.status});
        const auto ret = factory.IsTokenValid();
        EXPECT_EQ(ret.value, c.valid) << c.status;
        EXPECT_EQ(ret.httpCode, c.status);
        EXPECT_FALSE(ret.exception);
        const auto request = onlyRequest();
        EXPECT_EQ(request.method, "HEAD");
        EXPECT_EQ(request.target, "/session/current/info");
        EXPECT_EQ(request.headerLines, headerLines("proxy", {tokenLine()}));
    }
}

// The probe counts 401 as available just like 200, while a redirect, 403 or server error counts as
// unavailable. The Server value is written out for every status, whatever the verdict.
TEST_F(WireTest, ServiceAvailableFor200And401Only)
{
    struct Case {
        int status;
        bool available;
    };
    for (const Case c : {Case{200, true}, Case{401, true}, Case{302, false}, Case{403, false}, Case{500, false}}) {
        server.clearRequests();
        answer("HEAD", "proxy", "/session/current/info", {c.status, {{"Server", "edge/1.2"}}});
        // Seeded with a sentinel so the check proves the probe overwrote it, also for unavailable
        // statuses.
        std::string serverName = "unchanged";
        EXPECT_EQ(IsServiceAvailable(domain, &serverName), c.available) << c.status;
        EXPECT_EQ(serverName, "edge/1.2\r") << c.status; // the line end stays, as received
        const auto request = onlyRequest();
        EXPECT_EQ(request.method, "HEAD");
        EXPECT_EQ(request.target, "/session/current/info");
        // The probe runs before sign-in: no token header at all.
        EXPECT_EQ(request.headerLines, headerLines("proxy", {}));
    }
}

// A raw canned response allows several Server lines in mixed case. The value kept is the last
// accepted line, "server:   b", with the spaces after the colon skipped.
TEST_F(WireTest, ServiceAvailableTakesTheLastServerLineWithItsCarriageReturn)
{
    CannedResponse raw;
    raw.raw = "HTTP/1.1 401 Unauthorized\r\nServer: a\r\nX-Other: 1\r\nserver:   b\r\nSERVER: c\r\n"
              "Content-Length: 0\r\n\r\n";
    answer("HEAD", "proxy", "/session/current/info", raw);
    std::string serverName;
    EXPECT_TRUE(IsServiceAvailable(domain, &serverName));
    EXPECT_EQ(serverName, "b\r"); // "SERVER:" is not one of the two spellings
    // A null output pointer is accepted, and only the verdict comes back.
    EXPECT_TRUE(IsServiceAvailable(domain, nullptr));
}

// Each case is a whole header block and the expected output, where "keep" means the sentinel was
// left untouched. In the second case a 100 Continue block comes first, and the later lower-case
// line wins with "b\r". A bare "server:" sets an empty value. Spaces and tabs after the colon are
// skipped, so "Server: \t x" gives "x" with no carriage return, because none was received.
TEST(ServerHeaderTest, ParsesLinesAsTheyArrive)
{
    struct Case {
        const char* header;
        const char* expected;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nServer: nginx\r\n\r\n", "nginx\r"},
        {"HTTP/1.1 100 Continue\r\nServer: a\r\n\r\nHTTP/1.1 200 OK\r\nserver: b\r\n\r\n", "b\r"},
        {"HTTP/1.1 200 OK\r\nX-Server: no\r\n\r\n", "keep"},
        {"server:", ""},
        {"Server: \t x", "x"},
        {"", "keep"},
    };
    for (const auto& c : cases) {
        std::string out = "keep";
        ParseServerHeader(c.header, &out);
        EXPECT_EQ(out, c.expected) << c.header;
    }
    // A null output must not crash.
    ParseServerHeader("Server: x", nullptr);
}

// With no connection made, the probe reports unavailable and leaves the Server output as it was.
TEST(ServiceAvailabilityFailureTest, RefusedConnectionIsUnavailableAndLeavesServerAlone)
{
    std::string serverName = "unchanged";
    // Port 1 on loopback: nothing listens there.
    EXPECT_FALSE(IsServiceAvailable("wire.localhost:1", &serverName));
    EXPECT_EQ(serverName, "unchanged");
}

// ToErrorMessage joins the status and the raw body with ", response body: ". The body's newline
// and trailing spaces are kept.
TEST_F(WireTest, ErrorMessageIsStatusAndBodyUnchanged)
{
    const std::string body = "{\"error\":\"invalid token\"}\n  trailing";
    answer("GET", "proxy", "/session/current/info", {401, {}, body});
    const auto ret = factory.Proxy()->CurrentSessionInfo();
    EXPECT_EQ(ret.httpCode, 401);
    EXPECT_FALSE(ret.exception);
    EXPECT_EQ(ToErrorMessage(ret), "401, response body: " + body);
}

// A refused connection gives status 0, no exception, and neither the timeout nor the resolve flag.
// Only the message text sets this case apart.
TEST(APIRetFailureTest, NeverConnectedGivesZeroAndEmptyBody)
{
    Factory unreachable("wire.localhost:1", "t");
    const auto ret = unreachable.Proxy()->CurrentSessionInfo();
    EXPECT_EQ(ret.httpCode, 0);
    EXPECT_FALSE(ret.exception);
    EXPECT_FALSE(ret.IsTimeout());
    EXPECT_FALSE(ret.IsResolveHostError());
    // No answer at all: the text says why and names the host instead of "0, response body: ".
    EXPECT_EQ(ToErrorMessage(ret), "Cannot reach proxy.wire.localhost:1: connection refused");
}

// The factory puts the service name in front of the domain, so the host in the message is repo.
// followed by 64 a's and .invalid.
TEST(APIRetFailureTest, UnresolvableHostIsReported)
{
    // A label longer than 63 bytes is refused by the resolver library itself, so nothing leaves the machine.
    Factory unresolvable(std::string(64, 'a') + ".invalid", "t");
    const auto ret = unresolvable.Repo()->GetNodeInfo("n");
    EXPECT_EQ(ret.httpCode, 0);
    EXPECT_TRUE(ret.IsResolveHostError());
    EXPECT_FALSE(ret.IsTimeout());
    EXPECT_EQ(ToErrorMessage(ret), "Cannot reach repo." + std::string(64, 'a') + ".invalid: name not resolved");
}

// An APIRet built from a null request reads as an empty answer: status 0, empty body and header,
// and the plain status-and-body message.
TEST(APIRetTest, NullRequestIsHarmless)
{
    const APIRet<int> ret(nullptr);
    EXPECT_EQ(ret.httpCode, 0);
    EXPECT_EQ(ret.HttpCode(), 0);
    EXPECT_EQ(ret.GetResponseBody(), "");
    EXPECT_EQ(ret.GetResponseHeader(), "");
    EXPECT_EQ(ToErrorMessage(ret), "0, response body: ");
    // make_exception keeps the partial value and stores the given exception, whose what() text
    // survives.
    const auto failed = make_exception(std::shared_ptr<CurlWrapper>(), std::string("partial"),
                                       std::runtime_error("why"));
    EXPECT_EQ(failed.value, "partial");
    ASSERT_TRUE(failed.exception);
    EXPECT_STREQ(failed.exception->what(), "why");
}

// The fixture's ScopedEnv points the override variable at the file that overrideProbes writes,
// which holds the two probe URLs.
class DevelopmentProbeTest : public WireTest {
protected:
    testsupport::TempDir dir;

    void overrideProbes(const std::string& delayURL, const std::string& invalidTokenURL)
    {
        std::ofstream(dir.file("deployment.json"))
            << "{\"developmentDelayURL\": \"" << delayURL << "\", \"developmentInvalidTokenURL\": \"" << invalidTokenURL
            << "\"}";
    }
    // Declared after dir because members initialise in declaration order, so the directory exists
    // when this initialiser asks it for the file path.
    testsupport::ScopedEnv deployment{"KIVO_DEPLOYMENT_OVERRIDE", dir.file("deployment.json")};
};

// InvalidToken sends a GET to the configured URL without a token header. Even for 401 the body
// becomes its value.
TEST_F(DevelopmentProbeTest, InvalidTokenAsksWithoutTokenAndKeepsTheAnswer)
{
    overrideProbes("https://" + host("proxy") + "/delay/10", "https://" + host("proxy") + "/session/current/info");
    answer("GET", "proxy", "/session/current/info", {401, {}, "no session"});
    const auto ret = Development().InvalidToken();
    EXPECT_EQ(ret.httpCode, 401);
    EXPECT_EQ(ret.value, "no session");
    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.headerLines, headerLines("proxy", {}));
}

// The server holds its answer for five seconds, longer than the probe waits. The result is
// therefore a timeout with status 0 and an empty value.
TEST_F(DevelopmentProbeTest, HttpTimeoutTimesOutAfterOneSecond)
{
    overrideProbes("https://" + host("proxy") + "/delay/10", "https://" + host("proxy") + "/session/current/info");
    CannedResponse slow(200, {}, "late");
    slow.delay = std::chrono::milliseconds(5000);
    answer("GET", "proxy", "/delay/10", slow);
    const auto ret = Development().HttpTimeout();
    EXPECT_TRUE(ret.IsTimeout());
    EXPECT_EQ(ret.httpCode, 0);
    EXPECT_EQ(ret.value, "");
}
