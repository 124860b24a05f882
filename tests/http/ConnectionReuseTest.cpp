// Kept connections: calls one after another share a connection, the requests stay byte for byte the same, and
// a kept connection never makes a call fail that a new connection would have served.
#include "http/CurlWrapper.h"
#include "http/TransferControl.h"
#include "http/TransferFailure.h"

#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tools/devcloud/DevcloudLauncher.h"

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using testsupport::CannedResponse;
using testsupport::LoopbackServer;
using testsupport::RecordedRequest;
using testsupport::ScopedEnv;

namespace {

struct NoProxyEnvironment {
    ScopedEnv sslCertFile{"SSL_CERT_FILE", std::nullopt};
    ScopedEnv httpProxy{"http_proxy", std::nullopt};
    ScopedEnv httpsProxy{"https_proxy", std::nullopt};
    ScopedEnv allProxy{"ALL_PROXY", std::nullopt};
};

// One request kind, made on a fresh CurlWrapper each time as the client library does.
struct Call {
    const char* name;
    std::function<bool(CurlWrapper&, const std::string& file)> make;
    std::string sentBody; // what the server must receive
};

std::vector<Call> calls()
{
    // Big enough that libcurl has read part of it from the source before the server hangs up.
    static const std::string body(256 * 1024, 'b');
    return {
        {"GET", [](CurlWrapper& w, const std::string&) { return w.get(); }, ""},
        {"HEAD", [](CurlWrapper& w, const std::string&) { return w.head(); }, ""},
        {"POST", [](CurlWrapper& w, const std::string&) { return w.post(body); }, body},
        {"PUT", [](CurlWrapper& w, const std::string&) { return w.put(body); }, body},
        {"PUT file", [](CurlWrapper& w, const std::string& file) { return w.putFile(file); }, body},
        {"PATCH", [](CurlWrapper& w, const std::string&) { return w.patch("{\"a\":1}"); }, "{\"a\":1}"},
        {"DELETE", [](CurlWrapper& w, const std::string&) { return w.del(); }, ""},
    };
}

// Cancels the transfer once `reached` holds, looking every millisecond for at most 10 s.
void cancelOnce(TransferControl& control, const std::function<bool()>& reached)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!reached() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    control.cancel();
}

std::string writeFile(const testsupport::TempDir& dir, const std::string& content)
{
    const std::string path = dir.file("upload.bin");
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

class ConnectionReuseTest : public ::testing::TestWithParam<LoopbackServer::Scheme> {
protected:
    ConnectionReuseTest() : server(GetParam(), {"reuse.localhost"})
    {
        if (GetParam() == LoopbackServer::Scheme::Https)
            ca.emplace("CURL_CA_BUNDLE", server.caPath());
    }

    NoProxyEnvironment env;
    LoopbackServer server;
    std::optional<ScopedEnv> ca;
    testsupport::TempDir dir;
};

} // namespace

TEST_P(ConnectionReuseTest, SecondCallGoesOverTheFirstCallsConnectionWithTheSameBytes)
{
    server.setResponse("*", "/r", {200, {{"Content-Type", "text/plain"}}, "ok"});
    const std::string file = writeFile(dir, std::string(256 * 1024, 'b'));
    for (const Call& call : calls()) {
        SCOPED_TRACE(call.name);
        server.clearRequests();
        std::vector<long> opened;
        for (int i = 0; i < 2; ++i) {
            CurlWrapper w(server.url("/r", "reuse.localhost"));
            w.appendHeader("KivoCloud-Token: t");
            ASSERT_TRUE(call.make(w, file)) << w.curlCode();
            EXPECT_EQ(w.httpCode(), 200);
            opened.push_back(w.result().newConnections);
        }
        EXPECT_EQ(opened[1], 0);
        const std::vector<RecordedRequest> got = server.requests();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].connection, got[1].connection);
        EXPECT_EQ(got[0].headerLines, got[1].headerLines);
        EXPECT_EQ(got[1].body, call.sentBody);
    }
}

TEST_P(ConnectionReuseTest, KeptConnectionThatTheServerClosesIsRetriedOnANewOne)
{
    server.setResponse("*", "/r", {200, {{"Content-Type", "text/plain"}}, "ok"});
    server.setHangUpOnKeptConnections(true);
    const std::string file = writeFile(dir, std::string(256 * 1024, 'b'));
    for (const Call& call : calls()) {
        SCOPED_TRACE(call.name);
        for (int i = 0; i < 2; ++i) {
            server.clearRequests();
            CurlWrapper w(server.url("/r", "reuse.localhost"));
            ASSERT_TRUE(call.make(w, file)) << "call " << i << ": " << w.curlCode();
            EXPECT_EQ(w.httpCode(), 200);
            const RecordedRequest answered = server.lastRequest();
            EXPECT_EQ(answered.indexOnConnection, 0u);
            EXPECT_EQ(answered.body, call.sentBody);
        }
    }
}

TEST_P(ConnectionReuseTest, CallThatFailsOnAKeptConnectionLeavesNothingBehindForTheNext)
{
    CannedResponse slow{200, {}, "late"};
    slow.delay = std::chrono::milliseconds(5000);
    server.setResponse("GET", "/slow", slow);
    server.setResponse("GET", "/r", {200, {}, "ok"});
    // The server goes away in the middle of its answer.
    CannedResponse cut;
    cut.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort";
    cut.closeConnection = true;
    server.setResponse("GET", "/cut", cut);
    server.setResponse("GET", "/big", {200, {}, std::string(1000, 'x')});
    struct Case {
        const char* name;
        const char* path;
        int expectedCode;
        std::function<void(CurlWrapper&)> configure;
    };
    const Case cases[] = {
        {"time-out", "/slow", CURLE_OPERATION_TIMEDOUT, [](CurlWrapper& w) { w.setTimeoutMs(300); }},
        {"answer shorter than announced", "/cut", CURLE_PARTIAL_FILE, [](CurlWrapper&) {}},
        {"body over the limit", "/big", CURLE_WRITE_ERROR, [](CurlWrapper& w) { w.setMaxBodyBytes(100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurlWrapper first(server.url("/r"));
        ASSERT_TRUE(first.get());
        CurlWrapper failing(server.url(c.path));
        c.configure(failing);
        EXPECT_FALSE(failing.get());
        EXPECT_EQ(failing.curlCode(), c.expectedCode);
        EXPECT_EQ(failing.result().newConnections, 0);
        // It got as far as a connection, and its failure text must not say otherwise.
        EXPECT_TRUE(failing.result().connected);
        EXPECT_EQ(transferFailureText(failing).find("Cannot reach"), std::string::npos) << transferFailureText(failing);
        CurlWrapper next(server.url("/r"));
        ASSERT_TRUE(next.get()) << next.curlCode();
        EXPECT_EQ(next.body(), "ok");
    }
}

TEST_P(ConnectionReuseTest, CancelledCallOnAKeptConnectionClosesItAndTheNextCallIsServedWhole)
{
    server.setResponse("GET", "/r", {200, {}, "ok"});
    CannedResponse late{200, {}, "late"};
    late.delay = std::chrono::milliseconds(5000);
    server.setResponse("GET", "/late", late);
    // Head and the first bytes of a body, then nothing: the rest stays unread on the connection.
    CannedResponse stalled;
    stalled.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nfirst bytes";
    server.setResponse("GET", "/stalled", stalled);
    server.setResponse("PUT", "/up", {200, {}, "stored"});
    static const std::string bigBody(16 << 20, 'u');

    struct Case {
        const char* name;
        // Starts the call; `cancel` is called once it is part way.
        std::function<bool(CurlWrapper&, TransferControl&)> make;
        const char* path;
    };
    const Case cases[] = {
        {"waiting for the answer",
         [&](CurlWrapper& w, TransferControl& control) {
             // The request has arrived in full; its answer would come late on the same connection.
             const size_t before = server.requestCount();
             std::thread canceller([&, before] {
                 if (server.waitForRequests(before + 1, std::chrono::seconds(10)))
                     control.cancel();
             });
             const bool ok = w.get();
             canceller.join();
             return ok;
         },
         "/late"},
        {"part of the body read",
         [](CurlWrapper& w, TransferControl& control) {
             // The server sends the first bytes of the body and then nothing.
             std::thread canceller(
                 [&control] { cancelOnce(control, [&control] { return control.downloaded() > 0; }); });
             const bool ok = w.get();
             canceller.join();
             return ok;
         },
         "/stalled"},
        {"the request body being sent",
         [](CurlWrapper& w, TransferControl& control) {
             std::thread canceller([&control] { cancelOnce(control, [&control] { return control.uploaded() > 0; }); });
             const bool ok = w.put(bigBody);
             canceller.join();
             return ok;
         },
         "/up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurlWrapper first(server.url("/r"));
        ASSERT_TRUE(first.get());
        {
            TransferControl control;
            TransferControl::Scope scope(control);
            CurlWrapper cancelled(server.url(c.path));
            cancelled.setTimeoutMs(20000);
            EXPECT_FALSE(c.make(cancelled, control));
            EXPECT_EQ(cancelled.curlCode(), CURLE_ABORTED_BY_CALLBACK);
            EXPECT_EQ(cancelled.result().newConnections, 0);
        }
        // Were the cancelled connection handed out again, this call would read what was left on it.
        server.clearRequests();
        CurlWrapper next(server.url("/r"));
        ASSERT_TRUE(next.get()) << next.curlCode();
        EXPECT_EQ(next.httpCode(), 200);
        EXPECT_EQ(next.body(), "ok");
        EXPECT_EQ(next.result().newConnections, 1);
        EXPECT_EQ(server.lastRequest().indexOnConnection, 0u);
        // And the new connection is kept as any other.
        CurlWrapper again(server.url("/up"));
        ASSERT_TRUE(again.put("small")) << again.curlCode();
        EXPECT_EQ(again.body(), "stored");
        EXPECT_EQ(again.result().newConnections, 0);
        EXPECT_EQ(server.lastRequest().body, "small");
    }
}

TEST_P(ConnectionReuseTest, ParallelCallsFromSeveralThreadsAllSucceedAndShareConnections)
{
    server.setHandler("POST", "/echo", [](const RecordedRequest& request) {
        return CannedResponse{200, {{"Content-Type", "text/plain"}}, request.body};
    });
    constexpr int kThreads = 4;
    constexpr int kCalls = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                const std::string body = "thread " + std::to_string(t) + " call " + std::to_string(i);
                CurlWrapper w(server.url("/echo"));
                if (!w.post(body) || w.httpCode() != 200 || w.body() != body)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    std::set<size_t> connections;
    for (const RecordedRequest& request : server.requests())
        connections.insert(request.connection);
    EXPECT_EQ(server.requestCount(), size_t(kThreads * kCalls));
    EXPECT_LE(connections.size(), size_t(kThreads * kCalls / 4));
}

INSTANTIATE_TEST_SUITE_P(Schemes, ConnectionReuseTest,
                         ::testing::Values(LoopbackServer::Scheme::Http, LoopbackServer::Scheme::Https),
                         [](const auto& info) {
                             return info.param == LoopbackServer::Scheme::Http ? "Http" : "Https";
                         });

// Against the local platform: its request log names the connection each request came on. One platform serves the
// whole suite; the restart test replaces it with the one it restarts on the same port.
class DevcloudConnectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        devcloud::DevcloudLauncher::Options options;
        // Host names of their own, so that no connection kept by another test is already open to them.
        options.domainNames = {kRounds};
        sCloud = std::make_unique<devcloud::DevcloudLauncher>(options);
        sCloud->start();
    }
    static void TearDownTestSuite() { sCloud.reset(); }

    static constexpr const char* kRounds = "rounds";
    static inline std::unique_ptr<devcloud::DevcloudLauncher> sCloud;
    NoProxyEnvironment env;
    testsupport::TempDir dir;
    // The CA bundle lives at one path for the whole test, as a user's does, even when its content changes.
    std::string bundle = dir.file("ca.pem");
    ScopedEnv ca{"CURL_CA_BUNDLE", bundle};

    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static void copyFile(const std::string& from, const std::string& to)
    {
        std::ifstream in(from, std::ios::binary);
        std::ofstream(to, std::ios::binary | std::ios::trunc) << in.rdbuf();
    }

    static CurlWrapper* sessionCall(std::unique_ptr<CurlWrapper>& holder, const devcloud::DevcloudLauncher& cloud,
                                    const std::string& token)
    {
        holder = std::make_unique<CurlWrapper>(cloud.url("proxy", "/session/current/info"));
        holder->appendHeader("KivoCloud-Token: " + token);
        holder->setTimeoutMs(10000);
        return holder.get();
    }
};

TEST_F(DevcloudConnectionTest, CallsOverSeveralHostsReuseTheirConnectionsTheSecondTime)
{
    const devcloud::DevcloudLauncher& cloud = *sCloud;
    copyFile(cloud.caBundle(), bundle);
    const std::string domain = kRounds;
    const std::string token = cloud.issueToken("alice", domain);
    // A status refresh's calls: the availability probe and the session on one host, then two more hosts.
    auto round = [&] {
        long opened = 0;
        CurlWrapper probe(cloud.url("proxy", "/session/current/info", domain));
        EXPECT_TRUE(probe.head());
        opened += probe.result().newConnections;
        for (const auto& [label, path] :
             std::vector<std::pair<std::string, std::string>>{{"proxy", "/session/current/info"},
                                                              {"iam", "/rest/iam/getCurrentUserInfo"}}) {
            CurlWrapper w(cloud.url(label, path, domain));
            w.appendHeader("KivoCloud-Token: " + token);
            EXPECT_TRUE(w.get());
            EXPECT_EQ(w.httpCode(), 200) << label;
            opened += w.result().newConnections;
        }
        CurlWrapper search(cloud.url("search", "/_kivo/search/nodes/all/_search", domain));
        search.appendHeader("KivoCloud-Token: " + token);
        search.appendHeader("Content-Type: application/json");
        EXPECT_TRUE(search.post(R"({"query":{"match_all":{}}})"));
        opened += search.result().newConnections;
        return opened;
    };
    const size_t before = cloud.requestLog().size();
    EXPECT_EQ(round(), 3);
    const size_t firstRound = cloud.requestLog().size() - before;
    EXPECT_EQ(round(), 0);

    const nlohmann::json log = cloud.requestLog();
    ASSERT_EQ(log.size(), before + 2 * firstRound);
    for (size_t i = before; i < before + firstRound; ++i) {
        SCOPED_TRACE(log[i]["requestLine"].get<std::string>());
        EXPECT_EQ(log[i]["connection"], log[firstRound + i]["connection"]);
        EXPECT_EQ(log[i]["requestLine"], log[firstRound + i]["requestLine"]);
        EXPECT_EQ(log[i]["headerLines"], log[firstRound + i]["headerLines"]);
    }
}

TEST_F(DevcloudConnectionTest, ServerRestartedWithANewCertificateIsReachedAtOnce)
{
    std::unique_ptr<CurlWrapper> holder;
    devcloud::DevcloudLauncher& first = *sCloud;
    copyFile(first.caBundle(), bundle);
    const std::string firstCa = readFile(bundle);
    CurlWrapper* before = sessionCall(holder, first, first.issueToken("alice"));
    ASSERT_TRUE(before->get());
    EXPECT_EQ(before->httpCode(), 200);
    // Its connection and TLS session stay behind in the caches; the server goes, with its certificate. It ends
    // by itself, kept connection and all, instead of being killed after its stop time-out.
    first.stop();
    EXPECT_TRUE(WIFEXITED(first.exitStatus()) && WEXITSTATUS(first.exitStatus()) == 0) << first.exitStatus();

    devcloud::DevcloudLauncher::Options options;
    options.port = first.port();
    options.domainNames = {kRounds};
    sCloud = std::make_unique<devcloud::DevcloudLauncher>(options);
    devcloud::DevcloudLauncher& second = *sCloud;
    second.start();
    copyFile(second.caBundle(), bundle);
    ASSERT_NE(readFile(bundle), firstCa);
    const size_t logged = second.requestLog("proxy").size();
    CurlWrapper* after = sessionCall(holder, second, second.issueToken("alice"));
    ASSERT_TRUE(after->get()) << after->curlCode();
    EXPECT_EQ(after->httpCode(), 200);
    EXPECT_EQ(after->result().newConnections, 1);
    EXPECT_EQ(second.requestLog("proxy").size(), logged + 1);
}
