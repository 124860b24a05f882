#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// An in-process HTTP/1.1 server on 127.0.0.1 for wire tests: plain HTTP or HTTPS with a private CA.
//
//   testsupport::LoopbackServer server(testsupport::LoopbackServer::Scheme::Https, {"repo.wire.localhost"});
//   server.setResponse("GET", "/Content/v0/abc", {200, {{"Content-Type", "application/json"}}, "{}"});
//   testsupport::ScopedEnv ca("CURL_CA_BUNDLE", server.caPath());
//   CurlWrapper w(server.url("/Content/v0/abc", "repo.wire.localhost"));  // https://repo.wire.localhost:<port>/...
//   w.get();
//   server.lastRequest().header("Host") == "repo.wire.localhost:<port>"
//
// - Listens on 127.0.0.1, port chosen by the system; any Host header is served and recorded. libcurl resolves
//   "localhost" and every "*.localhost" name to loopback by itself, so such URLs need no resolver set-up.
// - HTTPS: the certificate names "localhost", "127.0.0.1" and every host name given at construction (wildcards
//   do not work for *.localhost, so list each one). caPath() is the PEM of the signing CA: point CURL_CA_BUNDLE
//   at it. Only HTTP/1.1 is offered (no ALPN), so clients never switch to HTTP/2.
// - Every request is recorded before it is answered: method, target (path + query as sent), the header lines
//   exactly as they arrived (in order, without their line ends), the body byte for byte (chunked bodies are
//   decoded) and which connection it came on. "Expect: 100-continue" is answered with an interim 100 before the
//   body is read.
// - Answers come from rules keyed by method and path. Lookup order: rules for the request's host name (Host
//   header without port, case-insensitive) before rules for any host; an exact target (with query) before the
//   path without query; method "*" matches every method. Without a rule: 404 with a short text body.
// - The server runs its own threads; the destructor (or stop()) closes every connection and joins them.
namespace testsupport {

struct RecordedRequest {
    std::string method;
    std::string target; // path and query as sent, e.g. "/a/b?x=1"
    std::string path; // target up to the first "?"
    std::string query; // behind the first "?", empty when none
    std::string version; // "HTTP/1.1"
    std::vector<std::string> headerLines; // raw, in arrival order, no CR/LF
    std::vector<std::pair<std::string, std::string>> headers; // name as sent, value without surrounding blanks
    std::string body;
    bool tls = false;
    size_t connection = 0; // 1 for the first connection the server accepted, 2 for the next ...
    size_t indexOnConnection = 0; // 0 for the first request on its connection

    // First value of a header (name compared without regard to case); empty when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
    // Every value of a header, in arrival order.
    std::vector<std::string> headerValues(const std::string& name) const;
    // Host header without its ":port" part, lower-cased.
    std::string hostName() const;
};

struct CannedResponse {
    CannedResponse() = default;
    CannedResponse(int status, std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = {})
        : status(status)
        , headers(std::move(headers))
        , body(std::move(body))
    {
    }

    int status = 200;
    // Sent in this order. A Content-Length is added unless one is given here.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Wait before answering (cut short when the server stops).
    std::chrono::milliseconds delay{0};
    // Close the connection after reading the request, without any answer (but `raw`, when set).
    bool closeConnection = false;
    // When set, these bytes are written instead of a generated answer (status, headers and body are ignored).
    std::string raw;
};

class LoopbackServer {
public:
    enum class Scheme { Http, Https };
    using Handler = std::function<CannedResponse(const RecordedRequest&)>;

    // Starts listening at once. Throws std::runtime_error when it cannot.
    explicit LoopbackServer(Scheme scheme = Scheme::Https, const std::vector<std::string>& hostNames = {});
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    Scheme scheme() const;
    int port() const;
    // "https://<host>:<port>" (or http).
    std::string origin(const std::string& host = "127.0.0.1") const;
    // origin(host) + target; target should begin with "/".
    std::string url(const std::string& target, const std::string& host = "127.0.0.1") const;
    // The CA certificate (PEM) that signed the server certificate; empty for plain HTTP.
    std::string caPath() const;

    // `host` empty: any host. A later rule for the same key replaces the earlier one.
    void setResponse(const std::string& method, const std::string& path, const CannedResponse& response,
                     const std::string& host = {});
    void setHandler(const std::string& method, const std::string& path, Handler handler, const std::string& host = {});
    void clearRules();

    std::vector<RecordedRequest> requests() const;
    RecordedRequest lastRequest() const; // empty record when none arrived
    size_t requestCount() const;
    void clearRequests();
    // True when at least `count` requests have arrived within `timeout`.
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout) const;

    // On: every request after the first on its connection meets a hang-up as soon as its head has arrived, before
    // any interim answer, like a server dropping an idle connection just as the next request comes. Such
    // requests are not recorded.
    void setHangUpOnKeptConnections(bool on);

    // Closes the listener and every open connection and joins the threads; idempotent.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace testsupport
