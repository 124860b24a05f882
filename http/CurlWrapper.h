#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct curl_slist;
class TransferControl;

// One synchronous HTTP(S) request over a libcurl easy handle. Callers create one, configure it, call one
// request method and read the results. TLS peer and host verification are on unless a caller turns them off.
// No transfer waits for ever: connecting is limited to 10 s, and a transfer without an overall time-out or a
// low-speed limit of its own stops after 60 s without a byte moving.
// Connections, TLS sessions and resolved names are kept between calls, from every thread (SharedConnections.h).
class CurlWrapper {
public:
    struct Event {
        enum Kind { Started = 0, Ended = 1, Transferred = 2 };
        int kind = Started;
        bool download = true; // false: the request-body direction
        unsigned long bytes = 0;

        static Event started(bool download) { return Event{Started, download, 0}; }
        static Event ended(bool download) { return Event{Ended, download, 0}; }
        static Event transferred(bool download, unsigned long bytes) { return Event{Transferred, download, bytes}; }
    };
    using Callback = std::function<bool(Event*)>;

    CurlWrapper();
    explicit CurlWrapper(const std::string& url);
    ~CurlWrapper();
    CurlWrapper(const CurlWrapper&) = delete;
    CurlWrapper& operator=(const CurlWrapper&) = delete;

    // Told before and after every transfer in the process (kivo --debug); set before any request starts.
    enum class Phase { Sending, Answered };
    using Observer = void (*)(const CurlWrapper& request, Phase phase);
    static void setObserver(Observer observer);
    // The method of the current or last request ("GET", "POST", ...).
    const char* method() const { return mMethod; }

    void setUrl(const std::string& url);
    const std::string& url() const { return mUrl; }
    void appendHeader(const std::string& line) { mHeaders.push_back(line); }
    void setHeaders(const std::vector<std::string>& headers) { mHeaders = headers; }
    const std::vector<std::string>& headers() const { return mHeaders; }
    void setTimeoutMs(unsigned long ms);
    unsigned long timeoutMs() const { return mTimeout == UINT64_MAX ? 0 : static_cast<unsigned long>(mTimeout); }
    void setConnectTimeoutMs(unsigned long ms);
    unsigned long connectTimeoutMs() const { return mConnectTimeout; }
    // Stops a transfer that moves fewer than `bytesPerSecond` for `seconds` in a row; 0 seconds: the default.
    void setLowSpeedLimit(long bytesPerSecond, long seconds);
    long lowSpeedBytesPerSecond() const;
    long lowSpeedSeconds() const;
    // A transfer stops (CURLE_ABORTED_BY_CALLBACK) soon after *flag turns true; the flag must outlive it.
    void setCancelFlag(const std::atomic<bool>* flag);
    // Stops every transfer in the process, now and from now on: for shutting down, there is no way back.
    static void abortAllTransfers();
    void setCookie(const std::string& cookie);
    void setProxy(const std::string& proxy);
    const std::string& proxy() const { return mProxy; }
    void setSSLVerification(bool on);
    bool sslVerification() const { return mSSLVerification; }
    void setVerbose(bool on);
    bool isVerbose() const { return mVerbose; }
    void setUserAgent(const std::string& agent);
    const std::string& userAgent() const { return mUserAgent; }
    void setBasicAuthentication(const std::string& user, const std::string& password);
    void setCallback(const Callback& callback);
    void setCustomResolves(const std::vector<std::string>& entries);
    static std::string makeResolveString(const std::string& host, const std::string& port, const std::string& address);
    // Largest response body kept in memory; a longer one ends the transfer with CURLE_WRITE_ERROR, no body and
    // bodyLimitExceeded() true. The default suits REST answers.
    static constexpr uint64_t kDefaultMaxBodyBytes = uint64_t(64) << 20;
    void setMaxBodyBytes(uint64_t bytes) { mMaxBodyBytes = bytes; }
    uint64_t maxBodyBytes() const { return mMaxBodyBytes; }

    // Each returns true when libcurl reports success; an HTTP error status still counts as success.
    bool get();
    bool head();
    bool post(const std::string& body);
    bool put(const std::string& body);
    // Streams the request body from a file instead of memory; false when the file cannot be opened.
    bool putFile(const std::string& path);
    bool patch(const std::string& body);
    bool del();
    bool connect();

    int curlCode() const { return mCurlCode; }
    // The last transfer failed because the body was longer than maxBodyBytes() (or memory ran out).
    bool bodyLimitExceeded() const { return mBodyLimitExceeded; }
    // Facts about the last transfer for transferFailureText: the system error behind a failed connect, whether a
    // connection was made, and the time it took.
    int osErrno() const { return mOsErrno; }
    bool connected() const { return mConnected; }
    long elapsedMs() const { return mElapsedMs; }
    // New connections the last request opened: 0 when it went over a kept one.
    long newConnections() const { return mNewConnections; }
    long httpCode() const { return mHttpCode; }
    const std::string& header() const { return mHeader; }
    const std::string& body() const { return mBody; }
    // Header text followed by the body (joined on first use after a transfer).
    const std::string& response() const;
    uint32_t contentLength() const;

    static std::string escaped(const std::string& text);
    static std::string unescaped(const std::string& text);

    // The CA bundle named by CURL_CA_BUNDLE or SSL_CERT_FILE (first that names a readable file), else empty.
    static std::string caBundleFromEnvironment();
    // libcurl's default CA directory when it holds OpenSSL's hashed links, else empty. The system store is then
    // read from it certificate by certificate instead of parsing the whole bundle file for every connection.
    static std::string systemCaDirectory();
    // The CA file requests load besides that directory: the bundle from the environment, unless it is the system
    // bundle the directory holds already; else empty.
    static std::string extraCaFile();
    // The trust of every request on a libcurl easy handle: the system store plus the bundle from the environment.
    static void applyTrust(void* curlHandle);

private:
    struct TransferInfo {
        long lastDownload = 0;
        long lastUpload = 0;
        bool downloadStarted = false;
        bool downloadEnded = false;
        bool uploadStarted = false;
        bool uploadEnded = false;
        unsigned long uploadSize = 0;
        Callback callback;
        const std::atomic<bool>* cancelFlag = nullptr;
        TransferControl* control = nullptr;
        void reset();
    };
    struct UploadSource;

    void setup();
    void dropHandle();
    bool perform();
    bool transfer();
    bool stopRequested() const;
    void send(const Event& event);
    static size_t writeFunction(char* data, size_t size, size_t count, void* self);
    static size_t headerFunction(char* data, size_t size, size_t count, void* target);
    static size_t readFunction(char* buffer, size_t size, size_t count, void* source);
    static int seekFunction(void* source, int64_t offset, int origin);
    static int progressFunction(void* self, int64_t dlTotal, int64_t dlNow, int64_t ulTotal, int64_t ulNow);
    bool upload(UploadSource& source, unsigned long size);

    void* mHandle = nullptr;
    int mCurlCode = 0;
    long mNewConnections = 0;
    UploadSource* mUploadSource = nullptr; // during a streamed upload
    std::string mUrl;
    const char* mMethod = "GET";
    std::string mBodyStream;
    std::string mHeaderStream;
    long mHttpCode = 0;
    uint64_t mTimeout = UINT64_MAX;
    unsigned long mConnectTimeout = 10000;
    long mLowSpeedBytes = 0;
    long mLowSpeedSeconds = 0;
    int mOsErrno = 0;
    bool mConnected = false;
    long mElapsedMs = 0;
    mutable std::string mResponse;
    mutable bool mResponseJoined = true;
    std::string mHeader;
    std::string mBody;
    std::string mCredentials;
    std::string mProxy;
    bool mSSLVerification = true;
    bool mVerbose = false;
    std::string mUserAgent = "CurlWrapper/1.0.x";
    bool mDirty = true;
    std::vector<std::string> mHeaders;
    std::string mCookie;
    std::unique_ptr<TransferInfo> mTransferInfo;
    curl_slist* mResolveList = nullptr;
    double mContentLength = 0;
    bool mReserved = false; // the response buffer was sized from the announced length
    uint64_t mMaxBodyBytes = kDefaultMaxBodyBytes;
    bool mBodyLimitExceeded = false;
};
