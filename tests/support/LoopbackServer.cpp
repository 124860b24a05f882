/*
 * Implements the in-process HTTP/1.1 test server. The constructor loads the TLS context (HTTPS
 * only), binds a loopback listener and starts the accept thread. acceptLoop gives each accepted
 * socket its own thread running serve, which reads requests through Connection, records each under
 * the shared mutex, looks up an answer in the rules map and writes it. The mutex guards rules,
 * recorded requests, open sockets and connection threads, and the condition variable wakes waiters
 * when a request is recorded or the server stops. stop sets stopping, shuts sockets down, writes
 * to the wake pipe so poll returns, then joins every thread.
 */
#include "tests/support/LoopbackServer.h"

#include "tools/devcloud/CertificateAuthority.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

// Each byte is cast to unsigned char before tolower, because passing a negative char value is
// undefined.
std::string lower(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Strips only spaces and tabs at both ends, so "  a b\t" gives "a b". An empty or all-blank string
// gives an empty result.
std::string trimBlanks(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Unlisted codes still get the non-empty phrase "Status", so the status line always has its three
// parts.
const char* reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 423: return "Locked";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// One folder per process for the CA and certificates; removed when the process ends.
class TlsFolder {
public:
    // Runs at process exit because the only instance is a function-local static. The error_code
    // overload keeps a failed removal from throwing during exit.
    ~TlsFolder()
    {
        if (!mDir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(mDir, ec);
        }
    }

    // The folder is created lazily, under TMPDIR when it is set and non-empty and under /tmp
    // otherwise. mkdtemp rewrites the XXXXXX in place, hence the writable buffer. The lock covers
    // servers being built on several threads at once; later calls reuse the folder and ask for
    // certificates naming dnsNames plus 127.0.0.1.
    devcloud::TlsFiles files(const std::vector<std::string>& dnsNames)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mDir.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kivo-loopback-XXXXXX";
            if (!::mkdtemp(pattern.data()))
                throw std::runtime_error("LoopbackServer: cannot create a folder for TLS files");
            mDir = pattern;
        }
        return devcloud::ensureTlsFiles(mDir, dnsNames, {"127.0.0.1"});
    }

private:
    std::mutex mMutex;
    std::string mDir;
};

TlsFolder& tlsFolder()
{
    // Shared by every HTTPS server in the process and built on first use.
    static TlsFolder folder;
    return folder;
}

// Canned answers are shared, not copied per request: bodies may be large (benchmarks send 64 MiB).
struct Rule {
    // setResponse fills only response and setHandler only handler; answerFor prefers the handler
    // when one is set.
    std::shared_ptr<const CannedResponse> response;
    LoopbackServer::Handler handler;
};

} // namespace

// Linear scan where the first match wins. An absent header and a present header with an empty
// value both return empty; hasHeader tells them apart.
std::string RecordedRequest::header(const std::string& name) const
{
    const std::string key = lower(name);
    for (const auto& [n, v] : headers)
        if (lower(n) == key)
            return v;
    return {};
}

bool RecordedRequest::hasHeader(const std::string& name) const
{
    const std::string key = lower(name);
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return lower(h.first) == key; });
}

std::vector<std::string> RecordedRequest::headerValues(const std::string& name) const
{
    const std::string key = lower(name);
    std::vector<std::string> out;
    for (const auto& [n, v] : headers)
        if (lower(n) == key)
            out.push_back(v);
    return out;
}

// A bracketed IPv6 literal keeps its brackets and loses what follows ']', so "[::1]:8080" gives
// "[::1]". Other hosts are cut at the last colon, so "Repo.Localhost:4433" gives "repo.localhost".
// Without a Host header the result is empty, which matches only rules for any host.
std::string RecordedRequest::hostName() const
{
    std::string host = header("Host");
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        return lower(close == std::string::npos ? host : host.substr(0, close + 1));
    }
    const auto colon = host.rfind(':');
    return lower(colon == std::string::npos ? host : host.substr(0, colon));
}

struct LoopbackServer::Impl {
    Scheme scheme = Scheme::Https;
    int listenFd = -1;
    // A byte written to wakePipe[1] makes acceptLoop's poll return so the loop sees stopping.
    int wakePipe[2] = {-1, -1};
    int port = 0;
    std::string caPath;
    SSL_CTX* ssl = nullptr;

    std::thread acceptThread;
    std::atomic<bool> stopping{false};
    // Numbers connections from 1, counting each one serve starts, including those whose TLS
    // handshake fails.
    std::atomic<size_t> connectionsAccepted{0};
    std::atomic<bool> hangUpOnKeptConnections{false};
    // Read and written only by stop's caller, making a second stop (the destructor after an
    // explicit stop) a no-op.
    bool stopped = false;

    mutable std::mutex mutex; // guards everything below
    mutable std::condition_variable changed;
    std::vector<std::thread> connectionThreads;
    // Lets stop shut down sockets whose threads are blocked reading.
    std::set<int> openFds;
    // key: host (lower-case, may be empty) + '\n' + method + '\n' + path
    std::map<std::string, Rule> rules;
    std::vector<RecordedRequest> recorded;

    // Per-connection I/O over a socket, with or without TLS.
    struct Connection {
        int fd = -1;
        SSL* ssl = nullptr;
        std::string buffer; // bytes read but not consumed yet

        // TLS reads are capped at 1 MiB because SSL_read takes an int length. recv is retried on
        // EINTR. End of stream and errors both map to -1, so callers treat them alike as the end
        // of the connection.
        ssize_t readSome(char* out, size_t size)
        {
            if (ssl) {
                const int n = SSL_read(ssl, out, static_cast<int>(std::min<size_t>(size, 1 << 20)));
                return n > 0 ? n : -1;
            }
            for (;;) {
                const ssize_t n = ::recv(fd, out, size, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                return n > 0 ? n : -1;
            }
        }

        bool fill()
        {
            char chunk[16384];
            const ssize_t n = readSome(chunk, sizeof chunk);
            if (n <= 0)
                return false;
            buffer.append(chunk, static_cast<size_t>(n));
            return true;
        }

        // Loops until every byte is out, advancing past partial writes. Pieces are at most 1 MiB
        // to fit SSL_write's int length, and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE
        // on plain sockets.
        bool writeAll(const char* data, size_t size)
        {
            while (size > 0) {
                const size_t piece = std::min<size_t>(size, 1 << 20);
                ssize_t n;
                if (ssl) {
                    const int w = SSL_write(ssl, data, static_cast<int>(piece));
                    n = w > 0 ? w : -1;
                } else {
                    n = ::send(fd, data, piece, MSG_NOSIGNAL);
                    if (n < 0 && errno == EINTR)
                        continue;
                }
                if (n <= 0)
                    return false;
                data += n;
                size -= static_cast<size_t>(n);
            }
            return true;
        }

        bool writeAll(const std::string& text) { return writeAll(text.data(), text.size()); }

        // One line ending in LF, returned without CR/LF; false at end of stream or when a line grows too long.
        bool readLine(std::string& line)
        {
            for (;;) {
                const auto lf = buffer.find('\n');
                if (lf != std::string::npos) {
                    line = buffer.substr(0, lf);
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    buffer.erase(0, lf + 1);
                    return true;
                }
                // More than 1 MiB without a line feed ends the connection instead of growing the
                // buffer without bound.
                if (buffer.size() > (1u << 20) || !fill())
                    return false;
            }
        }

        // Appends to out rather than replacing it, which lets the chunked decoder concatenate
        // chunks into one body.
        bool readExactly(size_t size, std::string& out)
        {
            while (buffer.size() < size)
                if (!fill())
                    return false;
            out.append(buffer, 0, size);
            buffer.erase(0, size);
            return true;
        }
    };

    void acceptLoop();
    void serve(int fd);
    bool readRequest(Connection& c, RecordedRequest& request);
    std::shared_ptr<const CannedResponse> answerFor(const RecordedRequest& request);
    bool sleepUnlessStopping(std::chrono::milliseconds delay);
};

// poll waits with no timeout on the listener and the wake pipe, and stopping is checked first
// after each wake-up. stopping is checked again under the mutex that stop sets it under. A socket
// accepted during stop is therefore closed, never added after stop has shut down openFds and begun
// joining connectionThreads.
void LoopbackServer::Impl::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (stopping)
            return;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // TCP_NODELAY sends small answers at once instead of holding them for coalescing.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) {
            ::close(fd);
            return;
        }
        openFds.insert(fd);
        connectionThreads.emplace_back([this, fd] { serve(fd); });
    }
}

// Returns true when the whole delay passed and false when stop ended the wait, because wait_for
// with a predicate returns the predicate's final value.
bool LoopbackServer::Impl::sleepUnlessStopping(std::chrono::milliseconds delay)
{
    std::unique_lock<std::mutex> lock(mutex);
    return !changed.wait_for(lock, delay, [this] { return stopping.load(); });
}

bool LoopbackServer::Impl::readRequest(Connection& c, RecordedRequest& request)
{
    std::string line;
    // Tolerate blank lines between requests on a kept-alive connection.
    do {
        if (!c.readLine(line))
            return false;
    } while (line.empty());

    // The request line is split at its first and last space, so "GET /a b HTTP/1.1" yields the
    // target "/a b". A line with a single space has sp1 equal to sp2 and is rejected.
    const auto sp1 = line.find(' ');
    const auto sp2 = line.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1)
        return false;
    request.method = line.substr(0, sp1);
    request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    request.version = line.substr(sp2 + 1);
    const auto q = request.target.find('?');
    // With no '?', q is npos and substr keeps the whole target as the path.
    request.path = request.target.substr(0, q);
    request.query = q == std::string::npos ? std::string() : request.target.substr(q + 1);
    request.tls = c.ssl != nullptr;

    for (;;) {
        if (!c.readLine(line))
            return false;
        if (line.empty())
            break;
        request.headerLines.push_back(line);
        const auto colon = line.find(':');
        // A header line without a colon is kept under its whole text with an empty value.
        if (colon == std::string::npos)
            request.headers.emplace_back(line, std::string());
        else
            request.headers.emplace_back(line.substr(0, colon), trimBlanks(line.substr(colon + 1)));
    }

    // An index above 0 means the connection was kept alive; hanging up here happens before
    // recording and before any interim 100.
    if (request.indexOnConnection > 0 && hangUpOnKeptConnections)
        return false;
    if (lower(request.header("Expect")) == "100-continue" && !c.writeAll("HTTP/1.1 100 Continue\r\n\r\n"))
        return false;

    if (lower(request.header("Transfer-Encoding")).find("chunked") != std::string::npos) {
        for (;;) {
            if (!c.readLine(line))
                return false;
            // The chunk size is hex and strtoul stops at a ';' extension, so "1a;x" gives 26. A
            // line that does not parse gives 0 and is taken as the last chunk.
            const size_t size = std::strtoul(line.c_str(), nullptr, 16);
            if (size == 0) {
                // Trailer lines up to the empty line.
                do {
                    if (!c.readLine(line))
                        return false;
                } while (!line.empty());
                break;
            }
            // After the chunk data, readLine consumes the CRLF that ends each chunk.
            if (!c.readExactly(size, request.body) || !c.readLine(line))
                return false;
        }
    } else if (request.hasHeader("Content-Length")) {
        // With neither chunked encoding nor Content-Length the body stays empty. A non-numeric
        // length parses as 0.
        const size_t size = std::strtoull(request.header("Content-Length").c_str(), nullptr, 10);
        if (!c.readExactly(size, request.body))
            return false;
    }
    return true;
}

// Tries up to eight keys: request host before any host, full target before path, and method before
// "*". For GET /a?x=1 on host r.localhost, the first key is "r.localhost\nGET\n/a?x=1" and the
// last is "\n*\n/a". The rule is copied under the lock but the handler runs outside it, so a
// handler may call setResponse or requests without deadlocking on the non-recursive mutex.
std::shared_ptr<const CannedResponse> LoopbackServer::Impl::answerFor(const RecordedRequest& request)
{
    Rule rule;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const std::string host = request.hostName();
        for (const std::string& h : {host, std::string()}) {
            for (const std::string& p : {request.target, request.path}) {
                for (const std::string& m : {request.method, std::string("*")}) {
                    const auto it = rules.find(h + '\n' + m + '\n' + p);
                    if (it != rules.end()) {
                        rule = it->second;
                        found = true;
                        break;
                    }
                }
                if (found)
                    break;
            }
            if (found)
                break;
        }
    }
    if (!found) {
        return std::make_shared<const CannedResponse>(
            404, std::vector<std::pair<std::string, std::string>>{{"Content-Type", "text/plain"}},
            "no canned response for " + request.method + " " + request.target);
    }
    // A canned response is shared as is, while a handler's result gets a fresh shared_ptr for this
    // request only.
    return rule.handler ? std::make_shared<const CannedResponse>(rule.handler(request)) : rule.response;
}

void LoopbackServer::Impl::serve(int fd)
{
    Connection c;
    c.fd = fd;
    bool ok = true;
    if (ssl) {
        c.ssl = SSL_new(ssl);
        // If the handshake fails, ok stays false and the request loop never runs, but the socket
        // is still freed and closed below. ERR_clear_error leaves this thread's OpenSSL error
        // queue empty for later calls.
        ok = c.ssl && SSL_set_fd(c.ssl, fd) == 1 && SSL_accept(c.ssl) == 1;
        ERR_clear_error();
    }
    const size_t connection = ++connectionsAccepted;
    for (size_t index = 0; ok && !stopping; ++index) {
        RecordedRequest request;
        request.connection = connection;
        request.indexOnConnection = index;
        if (!readRequest(c, request))
            break;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Recording happens before answering, and notify_all wakes waitForRequests.
            recorded.push_back(request);
        }
        changed.notify_all();

        // Holding the shared_ptr keeps the answer alive even if its rule is replaced or cleared
        // while it is being sent.
        const std::shared_ptr<const CannedResponse> answer = answerFor(request);
        const CannedResponse& response = *answer;
        // A delay cut short by stop ends the connection without any answer.
        if (response.delay.count() > 0 && !sleepUnlessStopping(response.delay))
            break;
        if (response.closeConnection) {
            if (!response.raw.empty())
                c.writeAll(response.raw);
            break;
        }
        // Raw bytes replace the generated answer, and the connection stays open for the next
        // request when the write succeeds.
        if (!response.raw.empty()) {
            ok = c.writeAll(response.raw);
            continue;
        }

        std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
        bool hasLength = false;
        for (const auto& [name, value] : response.headers) {
            head += name + ": " + value + "\r\n";
            hasLength = hasLength || lower(name) == "content-length";
        }
        // 1xx, 204 and 304 answers carry no body, so no Content-Length is added for them.
        const bool bodyless = response.status == 204 || response.status == 304 || response.status < 200;
        if (!hasLength && !bodyless)
            head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        // On a client's "Connection: close" the header is echoed and the loop ends after this
        // answer; otherwise the connection waits for the next request.
        const bool closeAfter = lower(request.header("Connection")) == "close";
        if (closeAfter)
            head += "Connection: close\r\n";
        head += "\r\n";
        ok = c.writeAll(head);
        // HEAD gets the headers, including the Content-Length of the body, but no body bytes.
        if (ok && request.method != "HEAD" && !bodyless)
            ok = c.writeAll(response.body);
        if (closeAfter)
            break;
    }
    if (c.ssl) {
        // close_notify is sent only after a clean run, because during stop the socket has already
        // been shut down.
        if (ok && !stopping)
            SSL_shutdown(c.ssl);
        SSL_free(c.ssl);
        ERR_clear_error();
    }
    // The descriptor leaves openFds under the lock before it is closed, so stop never calls
    // shutdown on a descriptor number the system may already have reused.
    std::lock_guard<std::mutex> lock(mutex);
    openFds.erase(fd);
    ::close(fd);
}

LoopbackServer::LoopbackServer(Scheme scheme, const std::vector<std::string>& hostNames) : d(std::make_unique<Impl>())
{
    // A client that hangs up mid-answer must not kill the test process through SIGPIPE (TLS writes use write()).
    static const bool sigpipeIgnored = [] {
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)sigpipeIgnored;

    d->scheme = scheme;
    if (scheme == Scheme::Https) {
        // Names are lower-cased and deduplicated with "localhost" first, so the certificate
        // request does not repeat a name.
        std::vector<std::string> names = {"localhost"};
        for (const auto& n : hostNames)
            if (std::find(names.begin(), names.end(), lower(n)) == names.end())
                names.push_back(lower(n));
        const devcloud::TlsFiles files = tlsFolder().files(names);
        d->caPath = files.caCert;
        d->ssl = SSL_CTX_new(TLS_server_method());
        if (!d->ssl || SSL_CTX_use_certificate_chain_file(d->ssl, files.serverCert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(d->ssl, files.serverKey.c_str(), SSL_FILETYPE_PEM) != 1) {
            if (d->ssl)
                SSL_CTX_free(d->ssl);
            throw std::runtime_error("LoopbackServer: cannot load the server certificate");
        }
    }

    // Port 0 lets the system pick a free port, and getsockname reads the choice back into address.
    d->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(d->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (d->listenFd < 0 || ::bind(d->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(d->listenFd, 128) != 0 ||
        ::getsockname(d->listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(d->wakePipe, O_CLOEXEC) != 0) {
        // The constructor throws, so the destructor will not run; stop closes whichever
        // descriptors were opened and frees the TLS context. No accept thread exists yet, so there
        // is nothing to join.
        stop();
        throw std::runtime_error("LoopbackServer: cannot listen on 127.0.0.1");
    }
    d->port = ntohs(address.sin_port);
    // The thread starts last, after everything acceptLoop reads has been set.
    d->acceptThread = std::thread([this] { d->acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    stop();
}

void LoopbackServer::setHangUpOnKeptConnections(bool on)
{
    d->hangUpOnKeptConnections = on;
}

// Wakes every kind of waiter in turn. shutdown unblocks reads in connection threads, notify_all
// ends delays, and the pipe byte ends poll. The accept thread is joined first, which fixes
// connectionThreads so it can be walked without the lock.
void LoopbackServer::stop()
{
    if (d->stopped)
        return;
    d->stopped = true;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopping = true;
        for (const int fd : d->openFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    d->changed.notify_all();
    if (d->wakePipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(d->wakePipe[1], &byte, 1);
    }
    if (d->acceptThread.joinable())
        d->acceptThread.join();
    // No new connection threads can appear now.
    for (auto& t : d->connectionThreads)
        if (t.joinable())
            t.join();
    // The listener and pipe close only after all threads are joined, so no thread still polls or
    // accepts on them.
    for (const int fd : {d->listenFd, d->wakePipe[0], d->wakePipe[1]})
        if (fd >= 0)
            ::close(fd);
    if (d->ssl)
        SSL_CTX_free(d->ssl);
    d->ssl = nullptr;
}

LoopbackServer::Scheme LoopbackServer::scheme() const
{
    return d->scheme;
}

int LoopbackServer::port() const
{
    return d->port;
}

std::string LoopbackServer::origin(const std::string& host) const
{
    return std::string(d->scheme == Scheme::Https ? "https://" : "http://") + host + ":" + std::to_string(d->port);
}

std::string LoopbackServer::url(const std::string& target, const std::string& host) const
{
    return origin(host) + target;
}

std::string LoopbackServer::caPath() const
{
    return d->caPath;
}

void LoopbackServer::setResponse(const std::string& method, const std::string& path, const CannedResponse& response,
                                 const std::string& host)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Only the host is lower-cased; method and path are matched exactly as given. The response is
    // copied once into shared storage that every later match reuses.
    d->rules[lower(host) + '\n' + method + '\n' + path] = Rule{std::make_shared<const CannedResponse>(response), {}};
}

void LoopbackServer::setHandler(const std::string& method, const std::string& path, Handler handler,
                                const std::string& host)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->rules[lower(host) + '\n' + method + '\n' + path] = Rule{{}, std::move(handler)};
}

void LoopbackServer::clearRules()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->rules.clear();
}

std::vector<RecordedRequest> LoopbackServer::requests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->recorded;
}

RecordedRequest LoopbackServer::lastRequest() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // A default-constructed record has an empty method and connection 0.
    return d->recorded.empty() ? RecordedRequest() : d->recorded.back();
}

size_t LoopbackServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->recorded.size();
}

void LoopbackServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->recorded.clear();
}

bool LoopbackServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(d->mutex);
    // Counts every recorded request, including those recorded before the call, until clearRequests
    // empties the list. The result is the predicate's value when the wait ends.
    return d->changed.wait_for(lock, timeout, [&] { return d->recorded.size() >= count; });
}

} // namespace testsupport
