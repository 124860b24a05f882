#include "http/CurlWrapper.h"
#include "http/TransferControl.h"
#include "http/Trust.h"
#include "http/Url.h"

#include "tests/support/LoopbackServer.h"
#include "tests/support/RefusingPort.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

#include <unistd.h>

using testsupport::CannedResponse;
using testsupport::LoopbackServer;
using testsupport::NoCaEnvironment;
using testsupport::ScopedEnv;

namespace {

class CurlWrapperTest : public ::testing::Test {
protected:
    NoCaEnvironment env;
    LoopbackServer server{LoopbackServer::Scheme::Http};
};

class CurlWrapperTlsTest : public ::testing::Test {
protected:
    NoCaEnvironment env;
    LoopbackServer server{LoopbackServer::Scheme::Https, {"repo.wire.localhost"}};
};

void expectNoResults(const CurlWrapper& w)
{
    EXPECT_EQ(w.httpCode(), 0);
    EXPECT_EQ(w.header(), "");
    EXPECT_EQ(w.body(), "");
}

size_t indexOfLine(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

} // namespace

TEST_F(CurlWrapperTest, ErrorStatusIsNotATransferFailureAndKeepsTheBody)
{
    server.setResponse("GET", "/missing", {404, {{"Content-Type", "text/plain"}}, "no such node"});
    CurlWrapper w(server.url("/missing"));
    EXPECT_TRUE(w.get());
    EXPECT_EQ(w.curlCode(), 0);
    EXPECT_EQ(w.httpCode(), 404);
    EXPECT_EQ(w.body(), "no such node");
    EXPECT_EQ(w.header().rfind("HTTP/1.1 404 ", 0), 0u);
    EXPECT_NE(w.header().find("Content-Type: text/plain\r\n"), std::string::npos);
    EXPECT_EQ(w.header().substr(w.header().size() - 4), "\r\n\r\n");
    EXPECT_EQ(server.lastRequest().method, "GET");
}

TEST_F(CurlWrapperTest, HeadGivesHeaderLinesAndNoBody)
{
    server.setResponse("HEAD", "/info", {200, {{"Server", "loopback"}, {"X-Node", "42"}}, "would-be body"});
    server.setResponse("GET", "/info", {200, {}, "full body"});
    CurlWrapper w(server.url("/info"));
    ASSERT_TRUE(w.head());
    EXPECT_EQ(w.httpCode(), 200);
    EXPECT_EQ(w.body(), "");
    EXPECT_NE(w.header().find("Server: loopback\r\n"), std::string::npos);
    EXPECT_NE(w.header().find("X-Node: 42\r\n"), std::string::npos);
    EXPECT_EQ(server.lastRequest().method, "HEAD");

    // The same object must not stay a HEAD request.
    ASSERT_TRUE(w.get());
    EXPECT_EQ(server.lastRequest().method, "GET");
    EXPECT_EQ(w.body(), "full body");
}

TEST_F(CurlWrapperTest, PostWithEmptyBodySendsZeroContentLength)
{
    server.setResponse("POST", "/logout", {200, {}, "bye"});
    CurlWrapper w(server.url("/logout"));
    ASSERT_TRUE(w.post(""));
    const auto r = server.lastRequest();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("Content-Length"), "0");
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(w.body(), "bye");
}

TEST_F(CurlWrapperTest, PostSendsBinaryBodyExactly)
{
    server.setResponse("POST", "/token", {200, {}, "ok"});
    const std::string body("a\0b\r\n\xff{\"k\":1}", 13);
    CurlWrapper w(server.url("/token"));
    w.appendHeader("Content-Type: application/json");
    ASSERT_TRUE(w.post(body));
    const auto r = server.lastRequest();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.header("Content-Length"), std::to_string(body.size()));
}

TEST_F(CurlWrapperTest, PutSendsBodyAndPublishesItsProgress)
{
    server.setResponse("PUT", "/upload", {200, {}, "stored"});
    std::string body(300 * 1024, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 7 + i / 251);

    TransferControl control;
    TransferControl::Scope scope(control);
    CurlWrapper w(server.url("/upload"));
    ASSERT_TRUE(w.put(body));
    EXPECT_EQ(w.httpCode(), 200);
    EXPECT_EQ(w.body(), "stored");
    EXPECT_EQ(server.lastRequest().method, "PUT");
    EXPECT_EQ(server.lastRequest().body, body);
    EXPECT_EQ(control.uploaded(), static_cast<int64_t>(body.size()));
    EXPECT_EQ(control.uploadTotal(), static_cast<int64_t>(body.size()));
    EXPECT_EQ(control.host(), "127.0.0.1:" + std::to_string(server.port()));
}

TEST_F(CurlWrapperTest, PutFileStreamsTheFileContent)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("payload.bin");
    std::string content(70000, 'x');
    content[0] = '\0';
    content.back() = '\n';
    std::ofstream(path, std::ios::binary) << content;
    server.setResponse("PUT", "/blob", {201, {}, ""});
    CurlWrapper w(server.url("/blob"));
    ASSERT_TRUE(w.putFile(path));
    EXPECT_EQ(w.httpCode(), 201);
    EXPECT_EQ(server.lastRequest().body, content);
    EXPECT_FALSE(w.putFile(dir.file("missing.bin")));
    EXPECT_FALSE(w.putFile(dir.path()));
}

TEST_F(CurlWrapperTest, PatchSendsBodyAndTheNextRequestUsesItsOwnMethod)
{
    server.setResponse("PATCH", "/node", {200, {}, "patched"});
    server.setResponse("GET", "/node", {200, {}, "node"});
    CurlWrapper w(server.url("/node"));
    ASSERT_TRUE(w.patch("{\"name\":\"x\"}"));
    auto r = server.lastRequest();
    EXPECT_EQ(r.method, "PATCH");
    EXPECT_EQ(r.body, "{\"name\":\"x\"}");
    EXPECT_EQ(w.body(), "patched");

    ASSERT_TRUE(w.get());
    r = server.lastRequest();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(w.body(), "node");
}

TEST_F(CurlWrapperTest, DeleteSendsDeleteWithoutBody)
{
    server.setResponse("DELETE", "/node/7", {200, {}, "deleted"});
    CurlWrapper w(server.url("/node/7?recursive=true"));
    ASSERT_TRUE(w.del());
    const auto r = server.lastRequest();
    EXPECT_EQ(r.method, "DELETE");
    EXPECT_EQ(r.target, "/node/7?recursive=true");
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(w.body(), "deleted");
}

TEST_F(CurlWrapperTest, RequestHeaderLinesArriveInAppendOrder)
{
    server.setResponse("GET", "/h", {200, {}, ""});
    CurlWrapper w(server.url("/h"));
    w.appendHeader("X-Zulu: last letter");
    w.appendHeader("KivoCloud-Token: ");
    w.appendHeader("Content-Type: application/json");
    w.appendHeader("X-Alpha: first letter");
    ASSERT_TRUE(w.get());
    const auto r = server.lastRequest();
    const std::vector<std::string> expected = {"X-Zulu: last letter",
                                               "KivoCloud-Token:", "Content-Type: application/json",
                                               "X-Alpha: first letter"};
    size_t previous = 0;
    for (const auto& line : expected) {
        const size_t at = indexOfLine(r.headerLines, line);
        ASSERT_LT(at, r.headerLines.size()) << "missing header line: " << line;
        EXPECT_GE(at, previous) << line;
        previous = at;
    }
    // An empty value is still sent, with nothing after the colon.
    EXPECT_TRUE(r.hasHeader("KivoCloud-Token"));
    EXPECT_EQ(r.header("KivoCloud-Token"), "");
    EXPECT_EQ(w.headers().size(), 4u);
}

TEST_F(CurlWrapperTest, SecondRequestStartsWithEmptyResultsAndAppliesOptionsAgain)
{
    server.setResponse("GET", "/first", {200, {{"X-First", "yes"}}, "first body"});
    server.setResponse("GET", "/second", {404, {{"X-Second", "yes"}}, "second body"});
    CurlWrapper w(server.url("/first"));
    w.appendHeader("X-Trace: 1");
    ASSERT_TRUE(w.get());
    EXPECT_EQ(w.body(), "first body");

    w.setUrl(server.url("/second"));
    ASSERT_TRUE(w.get());
    EXPECT_EQ(w.httpCode(), 404);
    EXPECT_EQ(w.body(), "second body");
    EXPECT_EQ(w.header().find("X-First"), std::string::npos);
    EXPECT_NE(w.header().find("X-Second: yes"), std::string::npos);
    const auto r = server.lastRequest();
    EXPECT_EQ(r.path, "/second");
    EXPECT_EQ(r.header("X-Trace"), "1");
    EXPECT_EQ(r.headerLines.size(), 4u) << "Host, User-Agent, Accept and X-Trace, nothing of the first call";

    // A failed request after a good one leaves no stale results behind.
    const testsupport::RefusingPort refusing;
    w.setUrl("http://127.0.0.1:" + std::to_string(refusing.port()) + "/");
    EXPECT_FALSE(w.get());
    expectNoResults(w);
}

TEST_F(CurlWrapperTest, TimeOutGivesCode28AndNoResults)
{
    CannedResponse slow{200, {}, "late"};
    slow.delay = std::chrono::milliseconds(5000);
    server.setResponse("GET", "/slow", slow);
    CurlWrapper w(server.url("/slow"));
    w.setTimeoutMs(300);
    EXPECT_FALSE(w.get());
    EXPECT_EQ(w.curlCode(), CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(w.curlCode(), 28);
    expectNoResults(w);
}

TEST_F(CurlWrapperTest, ClosedConnectionWithoutAnswerFails)
{
    CannedResponse hangUp;
    hangUp.closeConnection = true;
    server.setResponse("GET", "/hang-up", hangUp);
    CurlWrapper w(server.url("/hang-up"));
    EXPECT_FALSE(w.get());
    EXPECT_EQ(w.curlCode(), CURLE_GOT_NOTHING);
    expectNoResults(w);
}

TEST(CurlWrapperFailureTest, UnreachablePortFailsWithoutResults)
{
    const testsupport::RefusingPort refusing;
    CurlWrapper w("http://127.0.0.1:" + std::to_string(refusing.port()) + "/x");
    EXPECT_FALSE(w.get());
    EXPECT_EQ(w.curlCode(), CURLE_COULDNT_CONNECT);
    expectNoResults(w);
}

TEST(CurlWrapperFailureTest, UnresolvableHostFailsWithCode6)
{
    // A label longer than 63 bytes is refused by the resolver library itself, so nothing leaves the machine.
    const std::string host = std::string(64, 'a') + ".invalid";
    CurlWrapper w("http://" + host + "/x");
    EXPECT_FALSE(w.get());
    EXPECT_EQ(w.curlCode(), CURLE_COULDNT_RESOLVE_HOST);
    expectNoResults(w);
}

TEST_F(CurlWrapperTest, LargeBodyArrivesWhole)
{
    const std::string big(1 << 20, 'z');
    server.setResponse("GET", "/big", {200, {}, big});
    CurlWrapper w(server.url("/big"));
    ASSERT_TRUE(w.get());
    EXPECT_EQ(w.body(), big);
}

TEST_F(CurlWrapperTlsTest, UntrustedCertificateFailsByDefault)
{
    CurlWrapper w(server.url("/secure"));
    EXPECT_FALSE(w.get());
    EXPECT_EQ(w.curlCode(), CURLE_PEER_FAILED_VERIFICATION);
    expectNoResults(w);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(CurlWrapperTlsTest, CaBundleFromEnvironmentIsTrusted)
{
    server.setResponse("GET", "/secure", {200, {}, "secret"});
    for (const char* variable : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        SCOPED_TRACE(variable);
        ScopedEnv ca(variable, server.caPath());
        EXPECT_EQ(KivoHttp::caBundleFromEnvironment(), server.caPath());
        for (const std::string host : {"127.0.0.1", "localhost", "repo.wire.localhost"}) {
            CurlWrapper w(server.url("/secure", host));
            ASSERT_TRUE(w.get()) << host << " code " << w.curlCode();
            EXPECT_EQ(w.body(), "secret");
            EXPECT_TRUE(server.lastRequest().tls);
            EXPECT_EQ(server.lastRequest().header("Host"), host + ":" + std::to_string(server.port()));
        }
    }
}

TEST_F(CurlWrapperTlsTest, HostNameMustMatchTheCertificate)
{
    ScopedEnv ca("CURL_CA_BUNDLE", server.caPath());
    CurlWrapper w(server.url("/secure", "other.localhost"));
    EXPECT_FALSE(w.get());
    EXPECT_EQ(w.curlCode(), CURLE_PEER_FAILED_VERIFICATION);
}

TEST_F(CurlWrapperTlsTest, MissingBundleFileFallsBackToTheNextVariable)
{
    ScopedEnv missing("CURL_CA_BUNDLE", "/nonexistent/ca.pem");
    EXPECT_EQ(KivoHttp::caBundleFromEnvironment(), "");
    ScopedEnv ca("SSL_CERT_FILE", server.caPath());
    EXPECT_EQ(KivoHttp::caBundleFromEnvironment(), server.caPath());
}

// Requests read the system store from libcurl's default directory instead of parsing its default bundle for every
// connection. The trust must not shrink: each certificate of the bundle is found in the directory.
TEST(CurlWrapperTrustTest, SystemDirectoryHoldsEveryCertificateOfTheBundle)
{
    const std::string directory = KivoHttp::systemCaDirectory();
    ASSERT_FALSE(directory.empty()) << "libcurl's default CA directory has no hashed links (package ca-certificates)";
    std::string bundle;
    {
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
        char* path = nullptr;
        ASSERT_EQ(curl_easy_getinfo(curl.get(), CURLINFO_CAINFO, &path), CURLE_OK);
        ASSERT_NE(path, nullptr);
        bundle = path;
    }

    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir());
    ASSERT_EQ(X509_LOOKUP_add_dir(lookup, directory.c_str(), X509_FILETYPE_PEM), 1);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
    ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), nullptr, nullptr), 1);

    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(bundle.c_str(), "r"), &std::fclose);
    ASSERT_TRUE(file) << bundle;
    int certificates = 0;
    std::vector<std::string> missing;
    while (X509* read = PEM_read_X509(file.get(), nullptr, nullptr, nullptr)) {
        std::unique_ptr<X509, decltype(&X509_free)> cert(read, &X509_free);
        ++certificates;
        bool found = false;
        if (STACK_OF(X509)* candidates = X509_STORE_CTX_get1_certs(ctx.get(), X509_get_subject_name(cert.get()))) {
            for (int i = 0; i < sk_X509_num(candidates); ++i)
                found = found || X509_cmp(sk_X509_value(candidates, i), cert.get()) == 0;
            sk_X509_pop_free(candidates, X509_free);
        }
        if (!found) {
            char name[256];
            X509_NAME_oneline(X509_get_subject_name(cert.get()), name, sizeof name);
            missing.push_back(name);
        }
    }
    EXPECT_GT(certificates, 0) << bundle;
    EXPECT_EQ(missing, std::vector<std::string>{});
}

// The system bundle named in the environment (as many set-ups do) adds nothing to the directory and is not parsed;
// any other bundle, and a link to one, is loaded as it stands.
TEST_F(CurlWrapperTest, OnlyWebSchemesAreFetched)
{
    testsupport::TempDir dir;
    std::ofstream(dir.file("local.txt")) << "local file";
    CurlWrapper w("file://" + dir.file("local.txt"));
    EXPECT_FALSE(w.get());
    EXPECT_EQ(w.curlCode(), CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_EQ(w.body(), "");
}

TEST_F(CurlWrapperTlsTest, ConnectOnlyShakesHandsSendsNothingAndReadsTheCertificate)
{
    ScopedEnv ca("CURL_CA_BUNDLE", server.caPath());
    KivoHttp::HttpRequest probe;
    probe.method = "CONNECT";
    probe.url = server.url("/");
    const KivoHttp::HttpResult result = KivoHttp::perform(probe);
    ASSERT_TRUE(result.ok()) << result.curlCode;
    EXPECT_TRUE(result.connected);
    EXPECT_LE(result.resolvedUs, result.connectedUs);
    EXPECT_LE(result.connectedUs, result.handshakeUs);
    EXPECT_GT(result.handshakeUs, 0);
    EXPECT_GT(curl_getdate(result.certificateExpiry.c_str(), nullptr), std::time(nullptr)) << result.certificateExpiry;
    EXPECT_EQ(server.requestCount(), 0u);

    const testsupport::RefusingPort refusing;
    probe.url = "https://127.0.0.1:" + std::to_string(refusing.port()) + "/";
    const KivoHttp::HttpResult refused = KivoHttp::perform(probe);
    EXPECT_EQ(refused.curlCode, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(refused.certificateExpiry, "");
}

TEST_F(CurlWrapperTest, BodyPastTheLimitFailsCleanlyAndKeepsNothing)
{
    const std::string chunk(600, 'c');
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n258\r\n" + chunk + "\r\n258\r\n" +
                                chunk + "\r\n0\r\n\r\n";
    struct Case {
        const char* what;
        CannedResponse answer;
        bool fits;
    };
    CannedResponse exact{200, {}, std::string(1000, 'e')};
    CannedResponse past{200, {}, std::string(1001, 'p')};
    CannedResponse inChunks;
    inChunks.raw = chunked;
    // A length far beyond memory must neither be reserved nor trusted.
    CannedResponse huge;
    huge.raw = "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n" + std::string(4000, 'h');
    const std::vector<Case> cases = {
        {"exactly the limit", exact, true},
        {"one byte past it", past, false},
        {"chunked, no length", inChunks, false},
        {"announced terabyte", huge, false},
    };
    for (const Case& c : cases) {
        server.setResponse("GET", "/body", c.answer);
        CurlWrapper w(server.url("/body"));
        w.setMaxBodyBytes(1000);
        EXPECT_EQ(w.get(), c.fits) << c.what;
        EXPECT_EQ(w.result().bodyLimitExceeded, !c.fits) << c.what;
        if (c.fits) {
            EXPECT_EQ(w.body(), c.answer.body) << c.what;
            continue;
        }
        EXPECT_EQ(w.curlCode(), CURLE_WRITE_ERROR) << c.what;
        EXPECT_EQ(w.body(), "") << c.what;
        EXPECT_EQ(w.httpCode(), 200) << c.what << ": the status line came before the body";

        // The same object takes a small answer afterwards.
        server.setResponse("GET", "/small", {200, {}, "ok"});
        w.setUrl(server.url("/small"));
        EXPECT_TRUE(w.get()) << c.what;
        EXPECT_FALSE(w.result().bodyLimitExceeded) << c.what;
        EXPECT_EQ(w.body(), "ok") << c.what;
    }
}

TEST_F(CurlWrapperTest, DefaultBodyLimitIs64MiB)
{
    CurlWrapper w(server.url("/big"));
    server.setResponse("GET", "/big", {200, {}, std::string((64u << 20) + 1, 'b')});
    EXPECT_FALSE(w.get());
    EXPECT_TRUE(w.result().bodyLimitExceeded);
    EXPECT_EQ(w.body(), "");
}
