#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace KivoHttp {

// One HTTP(S) request as a value. perform() sets up a transfer from nothing but this, so nothing of one call
// carries over into the next. TLS peer and host verification are always on.
struct HttpRequest {
    static constexpr uint64_t kNoTimeout = UINT64_MAX;
    // Largest response body kept in memory by default; it suits REST answers.
    static constexpr uint64_t kDefaultMaxBodyBytes = uint64_t(64) << 20;

    // GET, HEAD, POST, PUT, PATCH, DELETE; CONNECT only resolves, connects and shakes hands (no request is sent)
    // and reports the step times and the server certificate's expiry.
    std::string method = "GET";
    std::string url;
    // Whole lines, "Name: value"; an empty value is sent as an empty header, not dropped.
    std::vector<std::string> headers;
    // The request body of POST, PUT and PATCH, not copied: it must outlive the call. PATCH sends it up to its
    // first NUL.
    std::string_view body;
    // PUT only: the body is streamed from this file instead; a file that cannot be opened is not sent.
    std::string uploadFile;
    // Overall limit; kNoTimeout: none, and then a transfer stops after 60 s without a byte moving unless a
    // low-speed limit is given.
    uint64_t timeoutMs = kNoTimeout;
    unsigned long connectTimeoutMs = 10000;
    // Stops a transfer that moves fewer than this many bytes per second for lowSpeedSeconds in a row; 0 seconds:
    // the default above.
    long lowSpeedBytesPerSecond = 0;
    long lowSpeedSeconds = 0;
    // A longer response body ends the transfer with CURLE_WRITE_ERROR, no body and bodyLimitExceeded.
    uint64_t maxBodyBytes = kDefaultMaxBodyBytes;
    // The transfer stops (CURLE_ABORTED_BY_CALLBACK) soon after *cancel turns true; it must outlive the call.
    // A TransferControl installed on the calling thread cancels the same way.
    const std::atomic<bool>* cancel = nullptr;

    // The low-speed limit in force, defaults included.
    long effectiveLowSpeedBytesPerSecond() const;
    long effectiveLowSpeedSeconds() const;
};

struct HttpResult {
    // libcurl's result: 0 when a transfer took place, whatever the HTTP status.
    int curlCode = 0;
    long status = 0;
    // Header lines as received, every interim answer's included, and the body.
    std::string header;
    std::string body;
    // The body was longer than the request's maxBodyBytes (or memory ran out); nothing of it is kept.
    bool bodyLimitExceeded = false;
    // For the failure text: the system error behind a failed connect, whether a connection was made, and the
    // time the transfer took.
    int osErrno = 0;
    bool connected = false;
    long elapsedMs = 0;
    // New connections the request opened: 0 when it went over a kept one.
    long newConnections = 0;

    // CONNECT only: when name resolution, the TCP connect and the TLS handshake had ended, in microseconds from
    // the start (0 when unknown), and the server certificate's "Expire date".
    int64_t resolvedUs = 0;
    int64_t connectedUs = 0;
    int64_t handshakeUs = 0;
    std::string certificateExpiry;

    // The upload file could not be opened, so nothing was sent (curlCode stays 0).
    bool uploadFileUnreadable = false;

    bool ok() const { return curlCode == 0 && !uploadFileUnreadable; }
};

// Runs one request on this thread. Connections, TLS sessions and resolved names are kept between calls, from
// every thread (SharedConnections.h).
HttpResult perform(const HttpRequest& request);

} // namespace KivoHttp
