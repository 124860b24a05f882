/*
 * Drives the server with a long, reproducible stream of random HTTP requests over TLS and checks
 * that it stays up and keeps answering. RequestMaker turns one seeded generator into requests
 * built from real client routes, headers and bodies, mutated at random, and reports whether each
 * one still leaves the byte stream in step. runConnection sends those requests one after another
 * on a resumed TLS session, reads each answer with readAnswer, and adds the outcome to a shared
 * Tally. The test repeats connections until a request count or time limit is reached, then checks
 * the Tally and that a normal sign-in still works.
 */
#include "tests/devcloud/CurlClient.h"
#include "tests/support/SharedCloud.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <map>
#include <random>

namespace {

// Upper bound on requests for the whole run; the loop also stops at kMaxDuration, whichever comes
// first.
constexpr uint64_t kMaxRequests = 300000;
constexpr auto kMaxDuration = std::chrono::seconds(20);
// Requests per connection; the last connection gets only what is left of kMaxRequests.
constexpr int kRequestsPerConnection = 1000;

// Builds malformed and half-valid requests from the shapes the client really sends.
class RequestMaker {
public:
    // The same seed yields the same request sequence, so a failing run can be replayed; how far it
    // gets still depends on kMaxDuration.
    RequestMaker(uint32_t seed, int port, std::string token) : mRng(seed), mPort(port), mToken(std::move(token)) {}

    // A request; `framed` tells whether its head and body keep the stream in step for a next request.
    std::string next(bool& framed)
    {
        framed = true;
        // In about 3 of 100 requests the method is invalid: unknown, empty, lower case, or a whole
        // request line that puts spaces into the method.
        std::string method = chance(97) ? pick({"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"})
                                        : pick({"BREW", "", "get", "POST /x HTTP/1.1"});
        std::string host = pick({"proxy", "iam", "token-api", "repo", "storage", "search", "orra", "color", "updates",
                                 "vede", "www", "nosuch", ""});
        // An empty label gives a bare domain; otherwise e.g. "repo" becomes
        // "repo.eu.localhost:<port>".
        std::string hostHeader = (host.empty() ? "" : host + ".") +
                                 pick({"localhost", "eu.localhost", "x.y.localhost"}) + ":" + std::to_string(mPort);
        std::string target = mutate(pick({"/session/current/info",
                                          "/user/my/sessions",
                                          "/session/current/logout",
                                          "/rest/iam/getCurrentUserInfo",
                                          "/rest/V3/iam/organizations?subscriptionFree=true",
                                          "/rest/iam/organizations/100001/users/applicationPreferences/app",
                                          "/api/v1/token/generate",
                                          "/api/v1/hop/generate?force=true",
                                          "/api/v1/token/login",
                                          "/NODE/v1/ACMEREPO000001/Projects",
                                          "/NODE/v1/ACMEREPO000001-brochurepdf",
                                          "/NODE/COPY/v1/ACMEREPO000001-empty",
                                          "/NODE/MOVE/v0/ACMEREPO000001-empty",
                                          "/NODE/RENAME/v0/ACMEREPO000001-empty",
                                          "/LOCK/v1/ACMEREPO000001-logosvg",
                                          "/CONTENT/v0/ACMEREPO000001-logosvg?s3uri=true",
                                          "/UPLOAD/v0/u123/status",
                                          "/upload/u123",
                                          "/_kivo/search/nodes/all/_search",
                                          "/_kivo/search/nodes/repo/ACMEREPO000001/_search",
                                          "/api/v0/site/100001",
                                          "/appconnector/save",
                                          "/__hop/h1",
                                          "/swagger/",
                                          "/kivoSSO/linux/P4_CHANGELIST.txt",
                                          "/inkbooks/v0",
                                          "/",
                                          "*",
                                          "http://repo.localhost/abs"}));
        std::string body = mutate(pick(
            {R"({"nodeType":"Folder","properties":{"type":"FOLDER"}})",
             R"({"copyContent":true,"copyFilter":"true","copyProperties":true,"targetERI":"ACMEREPO000001-library"})",
             R"({"targetERI":"ACMEREPO000001-library"})", R"({"targetName":"n"})",
             R"({"target":"//orra/x","recover":"//orra/y"})", R"({ "status": "completed" })",
             R"({"_source":[],"from":0,"size":5,"query":{"bool":{"must":[{"term":{"path.tree":"ACMEREPO000001"}}],"should":[{"terms":{"nodeType":["Folder"]}}],"minimum_should_match":1}}})",
             R"({"applicationName":"a","preferences":{"x":1}})", "username=alice&password=x", "",
             std::string(mRng() % 64, '[')}));

        std::string version = chance(97) ? "HTTP/1.1" : pick({"HTTP/1.0", "HTTP/9", "", "http"});
        std::string req = method + " " + target + " " + version + "\r\n";
        // A method counts as valid only if it is non-empty, has no space or lower-case letter, and
        // is not "BREW".
        bool validMethod = !method.empty() &&
                           method.find_first_of(" abcdefghijklmnopqrstuvwxyz") == std::string::npos && method != "BREW";
        // Framing also needs HTTP/1.1 and a non-empty target with no space, CR, LF or NUL, because
        // mutate can insert such bytes and they would cut the request line.
        framed = validMethod && version == "HTTP/1.1" && !target.empty() &&
                 target.find_first_of(std::string(" \r\n\0", 4)) == std::string::npos;
        if (chance(95))
            req += "Host: " + hostHeader + "\r\n";
        if (chance(60))
            req += "KivoCloud-Token: " + (chance(80) ? mToken : mutate(mToken)) + "\r\n";
        if (chance(50))
            req += "Content-Type: " +
                   pick({"application/json", "application/x-www-form-urlencoded", "text/plain", ""}) + "\r\n";
        if (chance(10)) {
            std::string cookie = mutate("ws1234");
            // A mutated cookie can hold CR, LF or NUL, which would split or break the header
            // block.
            framed = framed && cookie.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
            req += "Cookie: DIREVIDODEDE=" + cookie + "\r\n";
        }
        // The token header is checked only up to its first CRLF, so this test catches a stray lone
        // CR, LF or NUL that a mutated token brought in.
        if (req.find("KivoCloud-Token: ") != std::string::npos) {
            std::string line = req.substr(req.find("KivoCloud-Token: "));
            line = line.substr(0, line.find("\r\n"));
            framed = framed && line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
        }
        // Each of the next three deliberately broken headers (about 2 in 100 each) makes the
        // request unframed, since the server may refuse it or read a different body length.
        if (chance(2)) {
            req += "Broken header line without colon\r\n";
            framed = false;
        }
        if (chance(2)) {
            req += "X-Long: " + std::string(mRng() % 20000, 'a') + "\r\n";
            framed = false;
        }
        if (chance(2)) {
            req += "Content-Length: " + pick({"-1", "abc", "99999999999999999999", "18446744073709551615"}) + "\r\n";
            framed = false;
        }
        if (chance(5)) {
            // The blank line ends the head here, so a chunked request never also carries
            // Content-Length.
            req += "Transfer-Encoding: chunked\r\n\r\n";
            if (chance(50) && method != "GET" && method != "HEAD" && method != "OPTIONS") {
                // A correct single chunk: a 26-byte body gives "1a\r\n" + body + "\r\n0\r\n\r\n".
                req += hex(body.size()) + "\r\n" + body + "\r\n0\r\n\r\n";
            } else {
                // A mutated chunk sequence with a bad size line has no known end, so the stream is
                // out of step.
                req += mutate("5\r\nhello\r\nZ\r\n\r\n");
                framed = false;
            }
            return req;
        }
        bool bodyMethod = method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
        // Methods without a body drop it in 95 of 100 cases; the rest still send a body with a
        // matching Content-Length, which keeps the stream framed.
        if (!bodyMethod && chance(95))
            body.clear();
        size_t length = body.size();
        if (chance(3)) {
            // A length from 0 to body.size() leaves the rest of the body to be read as the next
            // request; even a draw equal to the size is marked unframed.
            length = mRng() % (body.size() + 1);
            framed = false;
        }
        req += "Content-Length: " + std::to_string(length) + "\r\n\r\n" + body;
        return req;
    }

private:
    // True for about percent in 100 draws; chance(0) is never true and chance(100) always is.
    bool chance(int percent) { return static_cast<int>(mRng() % 100) < percent; }
    std::string pick(std::initializer_list<std::string> items)
    {
        auto it = items.begin();
        // Picks an index from 0 to size - 1 by modulo; callers never pass an empty list.
        std::advance(it, mRng() % items.size());
        return *it;
    }
    static std::string hex(size_t n)
    {
        char buf[32];
        // Lower-case hex with no prefix, as chunk sizes require: 26 becomes "1a".
        std::snprintf(buf, sizeof buf, "%zx", n);
        return buf;
    }
    std::string mutate(std::string s)
    {
        // Half the strings stay as they are; the others get 1 to 4 random edits.
        int edits = chance(50) ? 0 : static_cast<int>(mRng() % 4) + 1;
        static const std::string specials = "%/\\.?#&=\"'{}[]:,\0\r\n \x7f\xc3\xff";
        for (int i = 0; i < edits; ++i) {
            // pos ranges over 0..size so that an insert can also append; for an empty string it is
            // 0.
            size_t pos = s.empty() ? 0 : mRng() % (s.size() + 1);
            switch (mRng() % 5) {
            case 0: s.insert(pos, 1, specials[mRng() % specials.size()]); break;
            case 1:
                if (pos < s.size())
                    s.erase(pos, 1 + mRng() % 8);
                break;
            // Inserts "%" and one of '0', 'f', 'G', '%', which gives percent escapes that are
            // incomplete or invalid.
            case 2: s.insert(pos, "%" + std::string(1, "0fG%"[mRng() % 4])); break;
            // Truncates at pos; pos equal to the size leaves the string whole.
            case 3: s = s.substr(0, pos); break;
            default:
                if (pos < s.size())
                    s[pos] = static_cast<char>(mRng() % 256);
                break;
            }
        }
        return s;
    }

    std::mt19937 mRng;
    int mPort;
    std::string mToken;
};

// Counters kept over all connections of one run and checked at the end of the test.
struct Tally {
    // Counts every request taken from the maker, including one whose write then failed.
    uint64_t sent = 0;
    uint64_t answers = 0;
    // Counts connection attempts, whether or not the connect and handshake succeeded.
    uint64_t connections = 0;
    uint64_t failedHandshakes = 0;
    uint64_t lost = 0; // well-framed requests whose connection ended without an answer
    // Maps status code to count; std::map keeps them in order for the printout.
    std::map<int, uint64_t> statuses;
};

// Reads one answer (head and Content-Length body); false when the connection ended first.
bool readAnswer(SSL* ssl, std::string& pending, bool head, Tally& tally, bool* closing = nullptr)
{
    // pending keeps bytes read past one answer, so the next call starts with them instead of
    // losing them.
    char buf[16384];
    size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0)
            return false;
        pending.append(buf, static_cast<size_t>(n));
    }
    std::string headText = pending.substr(0, end);
    // Anything other than an HTTP/1.1 status line counts as no answer; the size check makes sure
    // the three status digits at offsets 9 to 11 exist.
    if (headText.rfind("HTTP/1.1 ", 0) != 0 || headText.size() < 12)
        return false;
    int status = std::atoi(headText.substr(9, 3).c_str());
    size_t length = 0;
    size_t cl = headText.find("Content-Length: ");
    // Only the exact spelling "Content-Length: " is recognized; otherwise the body length is 0.
    // HEAD answers carry no body, so their length is ignored.
    if (cl != std::string::npos && !head)
        length = std::strtoull(headText.c_str() + cl + 16, nullptr, 10);
    // Reads until the head, the blank line and length body bytes are all buffered: a 20-byte head
    // with Content-Length 5 needs 29 bytes.
    while (pending.size() < end + 4 + length) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0)
            return false;
        pending.append(buf, static_cast<size_t>(n));
    }
    if (closing)
        *closing = headText.find("\r\nConnection: close") != std::string::npos;
    // Drops only this answer, so the bytes of a following answer stay in pending.
    pending.erase(0, end + 4 + length);
    ++tally.answers;
    ++tally.statuses[status];
    return true;
}

// One connection: well-framed requests one after the other, each with its answer, until one breaks the
// framing; that one goes last, then close_notify, and whatever answer is left is read.
void runConnection(SSL_CTX* ctx, int port, const std::string& sni, RequestMaker& maker, Tally& tally, uint64_t budget,
                   SSL_SESSION*& session)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Ten-second receive and send timeouts make a server that has gone silent fail SSL_read or
    // SSL_write instead of hanging the test.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ++tally.connections;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        // A refused TCP connect is counted with failed handshakes, so the test's zero check covers
        // it as well.
        ++tally.failedHandshakes;
        return;
    }
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    // The SNI name selects the virtual host and the certificate the server presents.
    SSL_set_tlsext_host_name(ssl, sni.c_str());
    // Resuming the session keeps handshakes cheap, so the time goes into requests.
    if (session)
        SSL_set_session(ssl, session);
    if (SSL_connect(ssl) != 1) {
        ++tally.failedHandshakes;
        SSL_free(ssl);
        ::close(fd);
        // Clears OpenSSL's per-thread error queue so this failure does not show up in later calls.
        ERR_clear_error();
        return;
    }
    std::string pending;
    for (uint64_t i = 0; i < budget; ++i) {
        bool framed = false;
        std::string request = maker.next(framed);
        ++tally.sent;
        if (SSL_write(ssl, request.data(), static_cast<int>(request.size())) <= 0)
            break;
        if (!framed) {
            // An unframed request goes last: close_notify tells the server no more requests
            // follow, and every answer it still sends is drained and counted.
            SSL_shutdown(ssl);
            while (readAnswer(ssl, pending, false, tally)) {}
            break;
        }
        // Only a request whose line begins with "HEAD " is read without a body, matching how the
        // server answers it.
        bool head = request.rfind("HEAD ", 0) == 0;
        bool closing = false;
        if (readAnswer(ssl, pending, head, tally, &closing)) {
            if (closing)
                break;
        } else {
            // With DEVCLOUD_FUZZ_DEBUG set, prints at most the first eight lost requests as JSON
            // strings; the replace handler keeps invalid UTF-8 from throwing.
            if (tally.lost < 8 && std::getenv("DEVCLOUD_FUZZ_DEBUG"))
                std::cerr << "lost: "
                          << nlohmann::json(request.substr(0, 300))
                                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                          << "\n";
            ++tally.lost;
            break;
        }
    }
    // Errors from the shutdown, drained reads or a broken connection are cleared so they do not
    // leak into the next connection.
    ERR_clear_error();
    // SSL_get1_session adds a reference that this code owns; a resumable session replaces and
    // frees the old one, anything else is freed at once.
    if (SSL_SESSION* fresh = SSL_get1_session(ssl)) {
        if (SSL_SESSION_is_resumable(fresh)) {
            if (session)
                SSL_SESSION_free(session);
            session = fresh;
        } else {
            SSL_SESSION_free(fresh);
        }
    }
    SSL_free(ssl);
    ::close(fd);
}

TEST(DevcloudFuzzTest, ServerKeepsAnsweringThroughMalformedRequests)
{
    // The server may close a connection in the middle of a batch (after a refused body, for example).
    std::signal(SIGPIPE, SIG_IGN);
    devcloud::DevcloudLauncher::Options options;
    options.domainNames = {"eu"};
    devcloud::DevcloudLauncher& cloud = testsupport::sharedCloud(options);
    // Reset so the seeded users and data exist and earlier tests leave no trace.
    cloud.resetState();
    std::string token = cloud.issueToken("alice");

    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    ASSERT_EQ(SSL_CTX_load_verify_locations(ctx, cloud.caBundle().c_str(), nullptr), 1);
    // Peer verification against the cloud's CA bundle means a bad certificate fails the handshake
    // and counts against failedHandshakes.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);

    const uint32_t seed = 20240611;
    RequestMaker maker(seed, cloud.port(), token);
    Tally tally;
    SSL_SESSION* session = nullptr;
    auto start = std::chrono::steady_clock::now();
    // Each pass opens one connection; the SNI is "repo." plus the domain up to any ':', so a
    // domain "localhost:8443" would give "repo.localhost".
    while (tally.sent < kMaxRequests && std::chrono::steady_clock::now() - start < kMaxDuration)
        runConnection(ctx, cloud.port(), "repo." + cloud.domain().substr(0, cloud.domain().find(':')), maker, tally,
                      std::min<uint64_t>(kRequestsPerConnection, kMaxRequests - tally.sent), session);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (session)
        SSL_SESSION_free(session);
    SSL_CTX_free(ctx);

    std::cout << "fuzz seed " << seed << ": " << tally.sent << " requests on " << tally.connections
              << " connections in " << seconds << " s, " << tally.answers << " answers, " << tally.lost
              << " lost; statuses:";
    for (const auto& [status, count] : tally.statuses)
        std::cout << " " << status << "x" << count;
    std::cout << "\n";

    EXPECT_TRUE(cloud.running());
    EXPECT_EQ(tally.failedHandshakes, 0u);
    // Integer division sets the bar: with 10000 requests sent, more than 9000 answers are needed.
    EXPECT_GT(tally.answers, tally.sent * 9 / 10);
    // With 10000 requests sent, fewer than 100 may be lost.
    EXPECT_LT(tally.lost, tally.sent / 100);
    // Any 5xx status means the server failed on some input rather than refusing it.
    for (const auto& [status, count] : tally.statuses)
        EXPECT_LT(status, 500) << count << " answers with " << status;

    // The random stream may have logged the fuzzing token out; a fresh sign-in must still work.
    CurlClient http(cloud.caBundle());
    EXPECT_EQ(http.get(cloud.url("proxy", "/session/current/info"), cloud.issueToken("alice")).status, 200);
    EXPECT_EQ(cloud.control("GET", "/health").status, 200);
}

} // namespace
