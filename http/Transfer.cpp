#include "http/HttpRequest.h"

#include "http/LazyCurl.h"
#include "http/SharedConnections.h"
#include "http/TransferControl.h"
#include "http/Trust.h"
#include "http/Url.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>

namespace KivoHttp {

namespace {

constexpr long kUploadBufferBytes = 512 * 1024;
// Without limits of its own a transfer gives up after this long without a byte moving.
constexpr long kDefaultStallSeconds = 60;
// libcurl bounds each header line, not their number.
constexpr size_t kMaxHeaderBytes = size_t(1) << 20;
// Largest body buffer sized from an announced length, so a bogus header cannot make us allocate without bound.
constexpr int64_t kMaxReserve = int64_t(1) << 30;

const char* const kUserAgent = "CurlWrapper/1.0.x";

// libcurl drops "Name: " lines with an empty value; "Name;" is its form for sending one.
std::string wireHeaderLine(const std::string& line)
{
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0)
        return line;
    if (line.find_first_not_of(" \t", colon + 1) != std::string::npos)
        return line;
    return line.substr(0, colon) + ";";
}

// Connections outlive the call that opened them; programs started meanwhile must not inherit them.
int closeOnExec(void*, curl_socket_t socket, curlsocktype)
{
    const int flags = ::fcntl(socket, F_GETFD);
    if (flags >= 0)
        ::fcntl(socket, F_SETFD, flags | FD_CLOEXEC);
    return CURL_SOCKOPT_OK;
}

// The request body of a PUT, from memory or streamed from a file.
struct UploadSource {
    std::string_view memory;
    size_t position = 0;
    FILE* file = nullptr;
    curl_off_t size = 0;
};

size_t readUpload(char* buffer, size_t size, size_t count, void* sourcePtr)
{
    auto* source = static_cast<UploadSource*>(sourcePtr);
    const size_t room = size * count;
    if (source->file)
        return std::fread(buffer, 1, room, source->file);
    const std::string_view data = source->memory;
    const size_t n = std::min(room, data.size() - source->position);
    std::memcpy(buffer, data.data() + source->position, n);
    source->position += n;
    return n;
}

int seekUpload(void* sourcePtr, curl_off_t offset, int origin)
{
    auto* source = static_cast<UploadSource*>(sourcePtr);
    if (origin != SEEK_SET || offset < 0)
        return CURL_SEEKFUNC_CANTSEEK;
    if (source->file)
        return ::fseeko(source->file, static_cast<off_t>(offset), SEEK_SET) == 0 ? CURL_SEEKFUNC_OK
                                                                                 : CURL_SEEKFUNC_FAIL;
    if (static_cast<uint64_t>(offset) > source->memory.size())
        return CURL_SEEKFUNC_FAIL;
    source->position = static_cast<size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

// One running request: what libcurl's callbacks need.
class Transfer {
public:
    Transfer(const HttpRequest& request, HttpResult& result) : mRequest(request), mResult(result) {}
    ~Transfer()
    {
        if (mCurl)
            LazyCurl::easy_cleanup(mCurl);
        LazyCurl::slist_free_all(mHeaderList);
        if (mUpload.file)
            std::fclose(mUpload.file);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    void run();

private:
    bool setUp();
    void setMethod();
    void performWithRetry();
    void performConnectOnly();
    void readFacts();
    bool stopRequested() const { return (mRequest.cancel && *mRequest.cancel) || (mControl && mControl->cancelled()); }

    static size_t writeBody(char* data, size_t size, size_t count, void* self);
    static size_t writeHeader(char* data, size_t size, size_t count, void* self);
    static int progress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);

    const HttpRequest& mRequest;
    HttpResult& mResult;
    CURL* mCurl = nullptr;
    curl_slist* mHeaderList = nullptr;
    TransferControl* mControl = nullptr;
    UploadSource mUpload;
    bool mUploading = false;
    bool mReserved = false; // the body buffer was sized from the announced length
};

void Transfer::run()
{
    mControl = TransferControl::current();
    if (!setUp())
        return;
    if (!mCurl) {
        mResult.curlCode = CURLE_FAILED_INIT;
        return;
    }
    if (mControl)
        mControl->began(hostOfUrl(mRequest.url));
    if (stopRequested()) {
        mResult.curlCode = CURLE_ABORTED_BY_CALLBACK;
        return;
    }
    if (mRequest.method == "CONNECT")
        performConnectOnly();
    else
        performWithRetry();
    readFacts();
    // Nothing of a body cut off at the limit is kept: a part could pass for a whole answer.
    if (mResult.bodyLimitExceeded)
        mResult.body = std::string();
}

// False when the file to upload cannot be opened; the request is then never sent and its code stays 0.
bool Transfer::setUp()
{
    if (!mRequest.uploadFile.empty()) {
        mUpload.file = std::fopen(mRequest.uploadFile.c_str(), "rb");
        struct stat st {};
        if (!mUpload.file || ::fstat(fileno(mUpload.file), &st) != 0 || !S_ISREG(st.st_mode)) {
            mResult.uploadFileUnreadable = true;
            return false;
        }
        mUpload.size = static_cast<curl_off_t>(st.st_size);
    }
    ensureCurlInitialised();
    mCurl = LazyCurl::easy_init();
    if (!mCurl)
        return true;
    CURL* curl = mCurl;
    LazyCurl::easy_setopt(curl, CURLOPT_URL, mRequest.url.c_str());
    // Requests only ever go to web services; no other scheme may sneak in through a URL.
    LazyCurl::easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    LazyCurl::easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    LazyCurl::easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    applyTrust(curl);
    LazyCurl::easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    LazyCurl::easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    LazyCurl::easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::progress);
    LazyCurl::easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    LazyCurl::easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::writeBody);
    LazyCurl::easy_setopt(curl, CURLOPT_WRITEDATA, this);
    LazyCurl::easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::writeHeader);
    LazyCurl::easy_setopt(curl, CURLOPT_HEADERDATA, this);
    // Worker threads make requests too; signals must not be used for name-resolution time-outs.
    LazyCurl::easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    LazyCurl::easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &closeOnExec);
    // 0 means no time-out to libcurl; larger values than a long can hold are capped.
    const uint64_t timeout = mRequest.timeoutMs == HttpRequest::kNoTimeout
                                 ? 0
                                 : std::min<uint64_t>(mRequest.timeoutMs, LONG_MAX);
    LazyCurl::easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout));
    LazyCurl::easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                          static_cast<long>(std::min<unsigned long>(mRequest.connectTimeoutMs, LONG_MAX)));
    LazyCurl::easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, mRequest.effectiveLowSpeedBytesPerSecond());
    LazyCurl::easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, mRequest.effectiveLowSpeedSeconds());
    for (const auto& line : mRequest.headers)
        mHeaderList = LazyCurl::slist_append(mHeaderList, wireHeaderLine(line).c_str());
    LazyCurl::easy_setopt(curl, CURLOPT_HTTPHEADER, mHeaderList);
    setMethod();
    return true;
}

void Transfer::setMethod()
{
    CURL* curl = mCurl;
    const std::string& method = mRequest.method;
    // Never a null body pointer: libcurl would read the body from standard input instead.
    const char* body = mRequest.body.data() ? mRequest.body.data() : "";
    if (method == "GET") {
        LazyCurl::easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        LazyCurl::easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
        LazyCurl::easy_setopt(curl, CURLOPT_POST, 1L);
        LazyCurl::easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(mRequest.body.size()));
        LazyCurl::easy_setopt(curl, CURLOPT_POSTFIELDS, body);
    } else if (method == "PUT") {
        if (!mUpload.file) {
            mUpload.memory = mRequest.body;
            mUpload.size = static_cast<curl_off_t>(mRequest.body.size());
        }
        mUploading = true;
        LazyCurl::easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        LazyCurl::easy_setopt(curl, CURLOPT_READFUNCTION, &readUpload);
        LazyCurl::easy_setopt(curl, CURLOPT_READDATA, &mUpload);
        // A kept connection the server closed meanwhile is retried on a new one, which needs the body again.
        LazyCurl::easy_setopt(curl, CURLOPT_SEEKFUNCTION, &seekUpload);
        LazyCurl::easy_setopt(curl, CURLOPT_SEEKDATA, &mUpload);
        LazyCurl::easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, mUpload.size);
        // Larger reads mean fewer read and progress callbacks per byte sent on a large upload.
        LazyCurl::easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
    } else if (method == "PATCH") {
        LazyCurl::easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PATCH");
        LazyCurl::easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                              static_cast<curl_off_t>(strnlen(body, mRequest.body.size())));
        LazyCurl::easy_setopt(curl, CURLOPT_POSTFIELDS, body);
    } else if (method == "CONNECT") {
        LazyCurl::easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
        LazyCurl::easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        LazyCurl::easy_setopt(curl, CURLOPT_CERTINFO, 1L);
    } else {
        LazyCurl::easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
}

void Transfer::performWithRetry()
{
    CURL* curl = mCurl;
    for (bool retried = false;; retried = true) {
        {
            ShareLease lease;
            LazyCurl::easy_setopt(curl, CURLOPT_SHARE, lease.handle());
            mResult.curlCode = LazyCurl::easy_perform(curl);
            // Detached before the share goes back to the pool, where another thread may take it.
            LazyCurl::easy_setopt(curl, CURLOPT_SHARE, nullptr);
        }
        long connects = 0;
        LazyCurl::easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
        mResult.newConnections += connects;
        if (retried)
            break;
        // A kept connection that the server had closed fails before any answer; libcurl retries that itself
        // except when the close cut a request body short. A new connection would have served the call.
        long received = 0;
        LazyCurl::easy_getinfo(curl, CURLINFO_HEADER_SIZE, &received);
        const int code = mResult.curlCode;
        const bool keptConnectionDied = connects == 0 && received == 0 &&
                                        (code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR ||
                                         code == CURLE_GOT_NOTHING);
        if (!keptConnectionDied || (mUploading && seekUpload(&mUpload, 0, SEEK_SET) != CURL_SEEKFUNC_OK))
            break;
        mResult.body.clear();
        mResult.header.clear();
        mReserved = false;
        LazyCurl::easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    }
}

// The connect-only connection stays bound to its handle, and libcurl would lose it (and its memory) in the
// shared pool; it goes with the handle instead.
void Transfer::performConnectOnly()
{
    CURL* curl = mCurl;
    mResult.curlCode = LazyCurl::easy_perform(curl);
    curl_off_t lookup = 0, connect = 0, handshake = 0;
    LazyCurl::easy_getinfo(curl, CURLINFO_NAMELOOKUP_TIME_T, &lookup);
    LazyCurl::easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connect);
    LazyCurl::easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &handshake);
    mResult.resolvedUs = lookup;
    mResult.connectedUs = connect;
    mResult.handshakeUs = handshake;
    curl_certinfo* certs = nullptr;
    if (mResult.curlCode == CURLE_OK && LazyCurl::easy_getinfo(curl, CURLINFO_CERTINFO, &certs) == CURLE_OK && certs &&
        certs->num_of_certs > 0) {
        for (curl_slist* field = certs->certinfo[0]; field; field = field->next) {
            const std::string text = field->data;
            if (text.rfind("Expire date:", 0) == 0)
                mResult.certificateExpiry = text.substr(12);
        }
    }
}

void Transfer::readFacts()
{
    CURL* curl = mCurl;
    LazyCurl::easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &mResult.status);
    long osErrno = 0;
    LazyCurl::easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    mResult.osErrno = static_cast<int>(osErrno);
    curl_off_t connectTime = 0;
    LazyCurl::easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    // A kept connection has no connect time of its own; a request sent shows it was there.
    long requestBytes = 0;
    LazyCurl::easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestBytes);
    mResult.connected = connectTime > 0 || requestBytes > 0;
    curl_off_t totalTime = 0;
    LazyCurl::easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &totalTime);
    mResult.elapsedMs = static_cast<long>(totalTime / 1000);
}

// Returning less than given makes libcurl end the transfer with CURLE_WRITE_ERROR. No exception may leave a
// callback: it would unwind through libcurl's C frames.
size_t Transfer::writeBody(char* data, size_t size, size_t count, void* selfPtr)
{
    auto* self = static_cast<Transfer*>(selfPtr);
    std::string& body = self->mResult.body;
    const size_t n = size * count;
    const uint64_t held = body.size();
    const uint64_t limit = self->mRequest.maxBodyBytes;
    if (held > limit || n > limit - held) {
        self->mResult.bodyLimitExceeded = true;
        return 0;
    }
    try {
        body.append(data, n);
    } catch (const std::exception&) {
        self->mResult.bodyLimitExceeded = true;
        return 0;
    }
    return n;
}

size_t Transfer::writeHeader(char* data, size_t size, size_t count, void* selfPtr)
{
    std::string& header = static_cast<Transfer*>(selfPtr)->mResult.header;
    const size_t n = size * count;
    if (header.size() + n > kMaxHeaderBytes)
        return 0;
    try {
        header.append(data, n);
    } catch (const std::exception&) {
        return 0;
    }
    return n;
}

int Transfer::progress(void* selfPtr, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow)
{
    auto* self = static_cast<Transfer*>(selfPtr);
    // Growing the buffer step by step costs a copy of everything received so far each time; size it once from
    // the announced length.
    if (!self->mReserved && dlTotal > 0 && dlTotal <= kMaxReserve &&
        static_cast<uint64_t>(dlTotal) <= self->mRequest.maxBodyBytes) {
        self->mReserved = true;
        try {
            self->mResult.body.reserve(static_cast<size_t>(dlTotal));
        } catch (const std::exception&) {
        }
    }
    if (self->mControl) {
        if (ulTotal > 0)
            self->mControl->uploading(ulNow, ulTotal);
        self->mControl->downloading(dlNow);
    }
    return self->stopRequested() ? 1 : 0;
}

} // namespace

long HttpRequest::effectiveLowSpeedBytesPerSecond() const
{
    if (lowSpeedSeconds > 0)
        return lowSpeedBytesPerSecond;
    return timeoutMs == kNoTimeout ? 1 : 0;
}

long HttpRequest::effectiveLowSpeedSeconds() const
{
    if (lowSpeedSeconds > 0)
        return lowSpeedSeconds;
    return timeoutMs == kNoTimeout ? kDefaultStallSeconds : 0;
}

HttpResult perform(const HttpRequest& request)
{
    HttpResult result;
    Transfer transfer(request, result);
    transfer.run();
    return result;
}

} // namespace KivoHttp
