/*
 * Runs httplib's request loop over connections whose TLS it terminates itself with OpenSSL. Each
 * accepted socket gets a handshake, and then up to kMaxRequestsPerConnection requests are read
 * through TlsStream, which can copy the incoming bytes so that each request's head is kept raw. A
 * thread-local pointer exposes the connection being served to handlers. An eventfd written by
 * stopServing wakes every keep-alive wait, so idle connections end at shutdown. Timeouts are short
 * for the handshake and longer once requests flow.
 */
#include "tools/devcloud/TlsHttpServer.h"

#include <openssl/err.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace devcloud {
namespace {

// Socket timeouts bound every blocking SSL read and write: 10 s for the handshake and 60 s
// afterwards. A kept connection waits at most 10 s for its next request.
constexpr int kHandshakeTimeoutSec = 10;
constexpr int kReadTimeoutSec = 60;
constexpr int kKeepAliveWaitMs = 10000;
constexpr int kMaxRequestsPerConnection = 1000;

// Set only while process_and_close_socket serves a connection on this thread, and it points at a
// local there, so it must be null again before that frame returns.
thread_local ConnectionInfo* tCurrent = nullptr;

// Both directions get the same limit; the setsockopt results are ignored, so a failure leaves the
// socket without that timeout.
void setTimeouts(int fd, int seconds)
{
    timeval tv{};
    tv.tv_sec = seconds;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// An address family other than IPv4 or IPv6 leaves port unchanged and sets ip to the empty string.
void addressOf(const sockaddr_storage& addr, std::string& ip, int& port)
{
    char buf[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
        port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf);
        port = ntohs(in6->sin6_port);
    }
    ip = buf;
}

class TlsStream : public httplib::Stream {
public:
    TlsStream(SSL* ssl, int fd) : mSsl(ssl), mFd(fd) {}

    // Bytes already decrypted inside SSL count as readable even when the socket shows nothing new,
    // so SSL_pending is checked before polling.
    bool is_readable() const override
    {
        if (SSL_pending(mSsl) > 0)
            return true;
        pollfd p{mFd, POLLIN, 0};
        return ::poll(&p, 1, kReadTimeoutSec * 1000) > 0;
    }

    bool is_writable() const override
    {
        pollfd p{mFd, POLLOUT, 0};
        return ::poll(&p, 1, kReadTimeoutSec * 1000) > 0 && !(p.revents & (POLLERR | POLLHUP));
    }

    // SSL_read takes an int length, so each call is capped at 1 MiB (1 << 20): a 3 MiB buffer gets
    // at most 1 MiB per call and httplib calls again. Any failure, including a clean close, is
    // reported as -1, and OpenSSL's error queue is cleared so the error does not show up in later
    // calls on this thread.
    ssize_t read(char* ptr, size_t size) override
    {
        if (size == 0)
            return 0;
        int n = SSL_read(mSsl, ptr, static_cast<int>(size > 1 << 20 ? 1 << 20 : size));
        if (n <= 0) {
            ERR_clear_error();
            return -1;
        }
        // Only the bytes actually returned are captured, so the capture matches what httplib
        // consumed.
        if (mCapturing)
            mCapture.append(ptr, static_cast<size_t>(n));
        return n;
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (size == 0)
            return 0;
        int n = SSL_write(mSsl, ptr, static_cast<int>(size > 1 << 20 ? 1 << 20 : size));
        if (n <= 0) {
            ERR_clear_error();
            return -1;
        }
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getpeername(mFd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            addressOf(addr, ip, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getsockname(mFd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            addressOf(addr, ip, port);
    }

    socket_t socket() const override { return mFd; }

    void startCapture()
    {
        mCapture.clear();
        mCapturing = true;
    }

    // The move leaves mCapture empty or unspecified; startCapture clears it before the next use in
    // either case.
    std::string stopCapture()
    {
        mCapturing = false;
        return std::move(mCapture);
    }

private:
    SSL* mSsl;
    int mFd;
    bool mCapturing = false;
    std::string mCapture;
};

} // namespace

// Only TLS 1.2 and newer are accepted, with compression and renegotiation off. AUTO_RETRY lets
// SSL_read and SSL_write retry internally instead of returning a want-read or want-write
// condition. Each failure frees the context before throwing, because the destructor does not run
// when a constructor throws.
TlsHttpServer::TlsHttpServer(const std::string& certFile, const std::string& keyFile)
{
    mCtx = SSL_CTX_new(TLS_server_method());
    if (!mCtx)
        throw std::runtime_error("cannot create TLS context");
    SSL_CTX_set_min_proto_version(mCtx, TLS1_2_VERSION);
    SSL_CTX_set_options(mCtx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_mode(mCtx, SSL_MODE_AUTO_RETRY);
    if (SSL_CTX_use_certificate_chain_file(mCtx, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(mCtx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(mCtx) != 1) {
        SSL_CTX_free(mCtx);
        throw std::runtime_error("cannot load server certificate " + certFile);
    }
    mStopFd = ::eventfd(0, EFD_CLOEXEC);
    if (mStopFd < 0) {
        SSL_CTX_free(mCtx);
        throw std::runtime_error("cannot create the stop event");
    }
}

TlsHttpServer::~TlsHttpServer()
{
    ::close(mStopFd);
    SSL_CTX_free(mCtx);
}

void TlsHttpServer::stopServing()
{
    const uint64_t one = 1;
    if (::write(mStopFd, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
        // Cannot fail on an eventfd below its maximum; the kept connections then end at their idle limit.
    }
    // The eventfd is written first so that keep-alive waits wake up; stop() then ends httplib's
    // listen loop.
    stop();
}

ConnectionInfo* TlsHttpServer::currentConnection()
{
    return tCurrent;
}

// Shutting the socket down makes the current request's further reads and writes fail, so nothing
// more is sent. The flag makes the serving loop break once process_request returns.
void TlsHttpServer::dropCurrentConnection()
{
    if (tCurrent && tCurrent->fd >= 0) {
        tCurrent->closeAfterResponse = true;
        ::shutdown(tCurrent->fd, SHUT_RDWR);
    }
}

bool TlsHttpServer::process_and_close_socket(socket_t sock)
{
    setTimeouts(sock, kHandshakeTimeoutSec);
    SSL* ssl = SSL_new(mCtx);
    if (!ssl) {
        ::close(sock);
        return false;
    }
    SSL_set_fd(ssl, sock);
    // A failed handshake skips straight to freeing the SSL object and closing the socket; true is
    // still returned.
    bool handshaken = SSL_accept(ssl) == 1;
    ERR_clear_error();

    if (handshaken) {
        setTimeouts(sock, kReadTimeoutSec);
        TlsStream stream(ssl, sock);
        // Shared by all threads, so serials stay distinct across concurrent connections; the first
        // accepted handshake gets 1.
        static std::atomic<uint64_t> accepted{0};
        ConnectionInfo info;
        info.fd = sock;
        info.serial = ++accepted;
        int peerPort = 0;
        stream.get_remote_ip_and_port(info.peerAddress, peerPort);
        tCurrent = &info;

        bool connectionClosed = false;
        for (int i = 0; i < kMaxRequestsPerConnection && !connectionClosed; ++i) {
            // When SSL already buffers data, the next request may be waiting even though the
            // socket is not readable, so polling is skipped.
            if (SSL_pending(ssl) == 0) {
                // Until the next request, the idle limit, or the server stopping with no request waiting here.
                pollfd p[2] = {{sock, POLLIN, 0}, {mStopFd, POLLIN, 0}};
                // The loop ends on timeout, on a poll failure, on a socket error, or when only the
                // stop event fired. If both descriptors are readable, the waiting request is still
                // served.
                if (::poll(p, 2, kKeepAliveWaitMs) <= 0 || (p[0].revents & (POLLERR | POLLNVAL)) || !p[0].revents)
                    break;
            }
            info.rawHead.clear();
            info.closeAfterResponse = false;
            // Capture runs from before the request line until httplib invokes the callback, which
            // moves the captured bytes into rawHead.
            stream.startCapture();
            // On the last allowed request process_request is told so, and the connection ends
            // after that answer.
            bool last = i + 1 == kMaxRequestsPerConnection;
            bool parsed = false;
            bool ok = process_request(stream, last, connectionClosed, [&](httplib::Request&) {
                info.rawHead = stream.stopCapture();
                parsed = true;
            });
            // Stops capturing in case the callback never ran, for example when the request failed
            // to parse.
            stream.stopCapture();
            // After a request that could not be parsed the rest of the stream means nothing: close, as
            // servers do, instead of answering every following line with another 400.
            if (!ok || !parsed || info.closeAfterResponse)
                break;
        }
        // Cleared before info goes out of scope, so currentConnection never returns a dangling
        // pointer.
        tCurrent = nullptr;
        // Sends the TLS close notification; its result and any queued errors are discarded.
        SSL_shutdown(ssl);
        ERR_clear_error();
    }
    SSL_free(ssl);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}

} // namespace devcloud
