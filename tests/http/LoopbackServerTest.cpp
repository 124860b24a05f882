#include "http/CurlWrapper.h"

#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <thread>

using testsupport::CannedResponse;
using testsupport::LoopbackServer;
using testsupport::RecordedRequest;

namespace {

std::string fetch(const std::string& url, const std::string& method = "GET")
{
    CurlWrapper w(url);
    const bool ok = method == "GET" ? w.get() : method == "DELETE" ? w.del() : w.post("");
    return ok ? std::to_string(w.httpCode()) + " " + w.body() : "failed";
}

} // namespace

TEST(LoopbackServer, RulesPreferHostThenExactTargetThenMethod)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("*", "/p", {200, {}, "any method"});
    server.setResponse("GET", "/p", {200, {}, "get"});
    server.setResponse("GET", "/p?x=1", {200, {}, "exact target"});
    server.setResponse("GET", "/p", {201, {}, "repo host"}, "repo.wire.localhost");
    server.setHandler("GET", "/echo", [](const RecordedRequest& r) {
        return CannedResponse(200, {}, r.method + " " + r.query + " " + r.hostName());
    });

    struct Case {
        std::string url;
        std::string method;
        std::string answer;
    };
    const std::string port = std::to_string(server.port());
    const std::vector<Case> cases = {
        {server.url("/p"), "GET", "200 get"},
        {server.url("/p"), "POST", "200 any method"},
        {server.url("/p?x=1"), "GET", "200 exact target"},
        {server.url("/p?x=2"), "GET", "200 get"},
        {server.url("/p?x=1", "repo.wire.localhost"), "GET", "201 repo host"},
        {server.url("/p", "REPO.wire.localhost"), "GET", "201 repo host"},
        {server.url("/p", "proxy.wire.localhost"), "GET", "200 get"},
        {server.url("/echo?a=b", "iam.wire.localhost"), "GET", "200 GET a=b iam.wire.localhost"},
        {server.url("/nothing"), "DELETE", "404 no canned response for DELETE /nothing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fetch(c.url, c.method), c.answer) << c.method << " " << c.url;
    EXPECT_EQ(server.requestCount(), cases.size());
    EXPECT_EQ(server.requests().front().path, "/p");

    server.clearRules();
    server.clearRequests();
    EXPECT_EQ(fetch(server.url("/p")), "404 no canned response for GET /p");
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(LoopbackServer, StopEndsADelayedAnswerAndOpenConnections)
{
    LoopbackServer server(LoopbackServer::Scheme::Https);
    testsupport::ScopedEnv ca("CURL_CA_BUNDLE", server.caPath());
    CannedResponse slow(200, {}, "never");
    slow.delay = std::chrono::minutes(5);
    server.setResponse("GET", "/slow", slow);
    int code = -1;
    std::thread client([&] {
        CurlWrapper w(server.url("/slow", "localhost"));
        w.setTimeoutMs(60000);
        w.get();
        code = w.curlCode();
    });
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(30)));
    server.stop();
    client.join();
    EXPECT_NE(code, 0);
    server.stop();
}
