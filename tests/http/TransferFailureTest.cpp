#include "http/CurlWrapper.h"
#include "http/TransferControl.h"
#include "http/TransferFailure.h"

#include "tests/support/LoopbackServer.h"
#include "tests/support/RefusingPort.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using testsupport::CannedResponse;
using testsupport::LoopbackServer;
using testsupport::NoCaEnvironment;
using testsupport::ScopedEnv;

namespace {

CannedResponse late(int ms)
{
    CannedResponse answer{200, {}, "late"};
    answer.delay = std::chrono::milliseconds(ms);
    return answer;
}

} // namespace

TEST(HostOfUrlTest, KeepsPortDropsUserAndPath)
{
    const std::pair<const char*, const char*> cases[] = {
        {"https://proxy.example.com/session/current/info", "proxy.example.com"},
        {"https://repo.example.com:8443/Content?x=1", "repo.example.com:8443"},
        {"http://user:secret@host.localhost:1#frag", "host.localhost:1"},
        {"https://[::1]:9/x", "[::1]:9"},
        {"no-scheme.example.com/a", "no-scheme.example.com"},
        // libcurl refuses these; the host is then the text after the scheme.
        {"https://bad host.example/x", "bad host.example"},
        {"file:///etc/passwd", ""},
        {"HTTPS://Repo.Example.COM:443/x", "Repo.Example.COM:443"},
    };
    for (const auto& [url, host] : cases)
        EXPECT_EQ(hostOfUrl(url), host) << url;
}

// Each way a request can fail before an answer arrives, against real sockets.
TEST(TransferFailureTest, NamesTheHostAndWhatHappened)
{
    NoCaEnvironment env;
    LoopbackServer plain(LoopbackServer::Scheme::Http);
    plain.setResponse("GET", "/slow", late(5000));
    CannedResponse hangUp;
    hangUp.closeConnection = true;
    plain.setResponse("GET", "/hang-up", hangUp);
    plain.setResponse("GET", "/big", {200, {}, std::string(4096, 'b')});
    LoopbackServer tls(LoopbackServer::Scheme::Https, {"repo.wire.localhost"});
    const testsupport::RefusingPort refusing;
    const std::string refusedHost = "127.0.0.1:" + std::to_string(refusing.port());
    const std::string longLabel = std::string(64, 'a') + ".invalid";

    struct Case {
        const char* name;
        std::string url;
        std::function<void(CurlWrapper&)> configure;
        std::string expected;
    };
    const auto none = [](CurlWrapper&) {};
    const std::string plainHost = "127.0.0.1:" + std::to_string(plain.port());
    const Case cases[] = {
        {"refused", "http://" + refusedHost + "/x", none, "Cannot reach " + refusedHost + ": connection refused"},
        {"unresolvable", "http://" + longLabel + "/x", none, "Cannot reach " + longLabel + ": name not resolved"},
        {"untrusted", tls.url("/x", "repo.wire.localhost"), none,
         "Cannot reach repo.wire.localhost:" + std::to_string(tls.port()) +
             ": certificate not trusted (set CURL_CA_BUNDLE for a private CA)"},
        {"overall time-out", plain.url("/slow"), [](CurlWrapper& w) { w.setTimeoutMs(300); },
         "No answer from " + plainHost + ": timed out after 0.3 s"},
        {"stalled", plain.url("/slow"), [](CurlWrapper& w) { w.setLowSpeedLimit(1024, 1); },
         "Transfer with " + plainHost + " stalled: less than 1 KiB/s for 1 s"},
        {"hung up", plain.url("/hang-up"), none, plainHost + " closed the connection without an answer"},
        {"too large", plain.url("/big"), [](CurlWrapper& w) { w.setMaxBodyBytes(1000); },
         "Answer from " + plainHost + " refused: larger than 1000 bytes"},
        {"other scheme", "file:///etc/hostname", none,
         "Request to file:///etc/hostname refused: only http and https addresses are fetched"},
    };
    for (const Case& c : cases) {
        CurlWrapper w(c.url);
        c.configure(w);
        EXPECT_FALSE(w.get()) << c.name;
        EXPECT_EQ(transferFailureText(w), c.expected) << c.name;
    }
}

TEST(TransferFailureTest, AnsweredRequestsHaveNoFailureText)
{
    NoCaEnvironment env;
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/gone", {404, {}, "no"});
    CurlWrapper never(server.url("/gone"));
    EXPECT_EQ(transferFailureText(never), "");
    CurlWrapper w(server.url("/gone"));
    EXPECT_TRUE(w.get());
    EXPECT_EQ(w.httpCode(), 404);
    EXPECT_EQ(transferFailureText(w), "");
}

TEST(TransferLimitTest, EveryTransferHasAConnectLimitAndAStallGuard)
{
    CurlWrapper w("http://127.0.0.1/");
    EXPECT_EQ(w.request().connectTimeoutMs, 10000u);
    // No overall limit: a minute without a byte ends it.
    EXPECT_EQ(w.request().effectiveLowSpeedBytesPerSecond(), 1);
    EXPECT_EQ(w.request().effectiveLowSpeedSeconds(), 60);
    w.setTimeoutMs(30000);
    EXPECT_EQ(w.request().effectiveLowSpeedSeconds(), 0);
    w.setLowSpeedLimit(1024, 60);
    EXPECT_EQ(w.request().effectiveLowSpeedBytesPerSecond(), 1024);
    EXPECT_EQ(w.request().effectiveLowSpeedSeconds(), 60);
}

// A watcher on another thread stops a request that waits for a slow answer, and sees which host it waits for.
TEST(TransferControlTest, CancelFromAnotherThreadStopsTheWaitingRequest)
{
    NoCaEnvironment env;
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/slow", late(30000));
    TransferControl control;
    auto done = std::async(std::launch::async, [&] {
        TransferControl::Scope scope(control);
        CurlWrapper w(server.url("/slow", "repo.wire.localhost"));
        const bool ok = w.get();
        return std::make_pair(ok, transferFailureText(w));
    });
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(10)));
    EXPECT_EQ(control.host(), "repo.wire.localhost:" + std::to_string(server.port()));
    control.cancel();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto [ok, text] = done.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, "Request to repo.wire.localhost:" + std::to_string(server.port()) + " cancelled");
}

TEST(TransferControlTest, ACancelledControlSendsNothingMoreAndScopesNest)
{
    NoCaEnvironment env;
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/x", {200, {}, "ok"});
    TransferControl outer;
    TransferControl inner;
    EXPECT_EQ(TransferControl::current(), nullptr);
    {
        TransferControl::Scope a(outer);
        {
            TransferControl::Scope b(inner);
            EXPECT_EQ(TransferControl::current(), &inner);
            inner.cancel();
            CurlWrapper w(server.url("/x"));
            EXPECT_FALSE(w.get());
            EXPECT_EQ(w.curlCode(), CURLE_ABORTED_BY_CALLBACK);
        }
        EXPECT_EQ(TransferControl::current(), &outer);
        CurlWrapper w(server.url("/x"));
        EXPECT_TRUE(w.get());
        EXPECT_EQ(w.body(), "ok");
    }
    EXPECT_EQ(TransferControl::current(), nullptr);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(TransferControlTest, AnUploadPublishesItsProgressAndACancelFlagStopsIt)
{
    NoCaEnvironment env;
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("PUT", "/up", {200, {}, "stored"});
    TransferControl control;
    const std::string body(256 * 1024, 'u');
    {
        TransferControl::Scope scope(control);
        CurlWrapper w(server.url("/up"));
        ASSERT_TRUE(w.put(body));
    }
    EXPECT_EQ(control.uploadTotal(), static_cast<int64_t>(body.size()));
    EXPECT_EQ(control.uploaded(), static_cast<int64_t>(body.size()));

    std::atomic<bool> stop{true};
    CurlWrapper w(server.url("/up"));
    w.setCancelFlag(&stop);
    EXPECT_FALSE(w.put(body));
    EXPECT_EQ(w.curlCode(), CURLE_ABORTED_BY_CALLBACK);
}
