#include "http/CurlWrapper.h"

#include "http/TransferControl.h"
#include "http/TransferFailure.h"
#include "http/SharedConnections.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace {

constexpr long kUploadBufferBytes = 512 * 1024;

std::atomic<bool> sAbortAll{false};
// Without limits of its own a transfer gives up after this long without a byte moving.
constexpr long kDefaultStallSeconds = 60;

void ensureGlobalInit()
{
    // curl_global_init is not thread-safe; a function-local static runs it exactly once.
    static const bool initialised = (curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK);
    (void)initialised;
}

bool isReadableFile(const char* path)
{
    struct stat st {};
    return path && *path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool isSubjectHashName(const char* name)
{
    // "<8 hex digits>.<digits>": the links OpenSSL looks certificates up by.
    int i = 0;
    for (; i < 8; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(name[i])))
            return false;
    }
    if (name[i++] != '.' || !std::isdigit(static_cast<unsigned char>(name[i])))
        return false;
    while (std::isdigit(static_cast<unsigned char>(name[i])))
        ++i;
    return name[i] == '\0';
}

// libcurl's default trust is the system bundle file plus the system directory. OpenSSL parses the whole bundle
// (about 140 certificates, some 10 ms of CPU) for every new connection, while the directory is only read for the
// certificates a chain needs. Both hold the same certificates when the directory is hashed, so the directory alone
// keeps the trust and spares the parsing. Without hashed entries the bundle stays.
struct SystemTrust {
    std::string bundle; // libcurl's default bundle file
    std::string hashedDirectory; // its default directory, when that holds hashed links
};

const SystemTrust& systemTrust()
{
    static const SystemTrust trust = [] {
        SystemTrust t;
        ensureGlobalInit();
        CURL* curl = curl_easy_init();
        if (!curl)
            return t;
        char* bundle = nullptr;
        char* directory = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CAINFO, &bundle);
        curl_easy_getinfo(curl, CURLINFO_CAPATH, &directory);
        t.bundle = bundle ? bundle : "";
        const std::string path = directory ? directory : "";
        curl_easy_cleanup(curl);
        DIR* dir = path.empty() ? nullptr : ::opendir(path.c_str());
        if (!dir)
            return t;
        while (const dirent* entry = ::readdir(dir)) {
            if (isSubjectHashName(entry->d_name)) {
                t.hashedDirectory = path;
                break;
            }
        }
        ::closedir(dir);
        return t;
    }();
    return trust;
}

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

} // namespace

struct CurlWrapper::UploadSource {
    const std::string* memory = nullptr;
    size_t position = 0;
    FILE* file = nullptr;
};

void CurlWrapper::TransferInfo::reset()
{
    lastDownload = 0;
    lastUpload = 0;
    downloadStarted = downloadEnded = uploadStarted = uploadEnded = false;
    uploadSize = 0;
}

CurlWrapper::CurlWrapper() : mTransferInfo(std::make_unique<TransferInfo>()) {}

CurlWrapper::CurlWrapper(const std::string& url) : mUrl(url), mTransferInfo(std::make_unique<TransferInfo>()) {}

CurlWrapper::~CurlWrapper()
{
    // The handle refers to the resolve list, so it goes first.
    if (mHandle)
        curl_easy_cleanup(static_cast<CURL*>(mHandle));
    if (mResolveList)
        curl_slist_free_all(mResolveList);
}

void CurlWrapper::dropHandle()
{
    if (mHandle)
        curl_easy_cleanup(static_cast<CURL*>(mHandle));
    mHandle = nullptr;
    mDirty = true;
}

void CurlWrapper::setUrl(const std::string& url)
{
    if (url == mUrl)
        return;
    mUrl = url;
    mDirty = true;
}

void CurlWrapper::setTimeoutMs(unsigned long ms)
{
    mTimeout = ms;
    mDirty = true;
}

void CurlWrapper::setConnectTimeoutMs(unsigned long ms)
{
    mConnectTimeout = ms;
    mDirty = true;
}

void CurlWrapper::setLowSpeedLimit(long bytesPerSecond, long seconds)
{
    mLowSpeedBytes = bytesPerSecond;
    mLowSpeedSeconds = seconds;
    mDirty = true;
}

long CurlWrapper::lowSpeedBytesPerSecond() const
{
    if (mLowSpeedSeconds > 0)
        return mLowSpeedBytes;
    return mTimeout == UINT64_MAX ? 1 : 0;
}

long CurlWrapper::lowSpeedSeconds() const
{
    if (mLowSpeedSeconds > 0)
        return mLowSpeedSeconds;
    return mTimeout == UINT64_MAX ? kDefaultStallSeconds : 0;
}

void CurlWrapper::setCancelFlag(const std::atomic<bool>* flag)
{
    mTransferInfo->cancelFlag = flag;
}

void CurlWrapper::abortAllTransfers()
{
    sAbortAll = true;
}

void CurlWrapper::setCookie(const std::string& cookie)
{
    mCookie = cookie;
    mDirty = true;
}

void CurlWrapper::setProxy(const std::string& proxy)
{
    mProxy = proxy;
    mDirty = true;
}

void CurlWrapper::setSSLVerification(bool on)
{
    mSSLVerification = on;
    mDirty = true;
}

void CurlWrapper::setVerbose(bool on)
{
    mVerbose = on;
    mDirty = true;
}

void CurlWrapper::setUserAgent(const std::string& agent)
{
    mUserAgent = agent;
    mDirty = true;
}

void CurlWrapper::setBasicAuthentication(const std::string& user, const std::string& password)
{
    mCredentials = user + ":" + password;
    mDirty = true;
}

void CurlWrapper::setCallback(const Callback& callback)
{
    mTransferInfo->callback = callback;
}

void CurlWrapper::setCustomResolves(const std::vector<std::string>& entries)
{
    // A handle with custom resolves keeps its connections to itself, one without uses the shared pool. libcurl loses
    // (and leaks) the connections of a handle that moves from one to the other, so such a move takes a fresh
    // handle; closing the old one closes its connections.
    const bool poolChanges = (mResolveList == nullptr) != entries.empty();
    // The handle keeps a pointer to the list until the next setup; drop it before freeing the list.
    if (mHandle && poolChanges)
        dropHandle();
    else if (mHandle)
        curl_easy_setopt(static_cast<CURL*>(mHandle), CURLOPT_RESOLVE, nullptr);
    if (mResolveList) {
        curl_slist_free_all(mResolveList);
        mResolveList = nullptr;
    }
    for (const auto& entry : entries)
        mResolveList = curl_slist_append(mResolveList, entry.c_str());
    mDirty = true;
}

std::string CurlWrapper::makeResolveString(const std::string& host, const std::string& port, const std::string& address)
{
    return host + ":" + port + ":" + address;
}

std::string CurlWrapper::caBundleFromEnvironment()
{
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* value = std::getenv(name);
        if (isReadableFile(value))
            return value;
    }
    return {};
}

std::string CurlWrapper::systemCaDirectory()
{
    return systemTrust().hashedDirectory;
}

std::string CurlWrapper::extraCaFile()
{
    std::string bundle = caBundleFromEnvironment();
    const SystemTrust& system = systemTrust();
    // Environments often name the system bundle itself; the directory already holds all of it.
    struct stat named {};
    struct stat systemBundle {};
    if (!bundle.empty() && !system.hashedDirectory.empty() && !system.bundle.empty() &&
        ::stat(bundle.c_str(), &named) == 0 && ::stat(system.bundle.c_str(), &systemBundle) == 0 &&
        named.st_dev == systemBundle.st_dev && named.st_ino == systemBundle.st_ino)
        bundle.clear();
    return bundle;
}

void CurlWrapper::applyTrust(void* handle)
{
    CURL* curl = static_cast<CURL*>(handle);
    const SystemTrust& system = systemTrust();
    // The file option names one file: an extra bundle takes it, and the system store comes from the directory
    // (libcurl's default, left as it is).
    const std::string extra = extraCaFile();
    if (!extra.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, extra.c_str());
    else if (!system.hashedDirectory.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    else
        curl_easy_setopt(curl, CURLOPT_CAINFO, system.bundle.empty() ? nullptr : system.bundle.c_str());
}

void CurlWrapper::setup()
{
    ensureGlobalInit();
    if (!mHandle)
        mHandle = curl_easy_init();
    CURL* curl = static_cast<CURL*>(mHandle);
    if (!curl || !mDirty)
        return;

    curl_easy_setopt(curl, CURLOPT_URL, mUrl.c_str());
    // Requests only ever go to web services; no other scheme may sneak in through a URL.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, mSSLVerification ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, mSSLVerification ? 2L : 0L);
    applyTrust(curl);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, mVerbose ? 1L : 0L);
    // Options are set unconditionally (null when unused) so that clearing one also reaches the handle.
    curl_easy_setopt(curl, CURLOPT_RESOLVE, mResolveList);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, mUserAgent.empty() ? nullptr : mUserAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, mProxy.empty() ? nullptr : mProxy.c_str());

    mTransferInfo->reset();

    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CurlWrapper::progressFunction);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlWrapper::writeFunction);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CurlWrapper::headerFunction);
    // Header lines and body are gathered apart; response() joins them only when asked for, which spares a copy
    // of every body.
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &mHeaderStream);
    curl_easy_setopt(curl, CURLOPT_HEADER, 0L);
    // Worker threads make requests too; signals must not be used for name-resolution time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &closeOnExec);

    curl_easy_setopt(curl, CURLOPT_COOKIE, mCookie.empty() ? nullptr : mCookie.c_str());
    // 0 means no time-out to libcurl; larger values than a long can hold are capped.
    const uint64_t timeout = mTimeout == UINT64_MAX ? 0 : std::min<uint64_t>(mTimeout, LONG_MAX);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::min<unsigned long>(mConnectTimeout, LONG_MAX)));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, lowSpeedBytesPerSecond());
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, lowSpeedSeconds());
    if (!mCredentials.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERPWD, mCredentials.c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_USERPWD, nullptr);
    }
    mDirty = false;
}

namespace {
std::atomic<CurlWrapper::Observer> sObserver{nullptr};
}

void CurlWrapper::setObserver(Observer observer)
{
    sObserver = observer;
}

bool CurlWrapper::perform()
{
    const Observer observer = sObserver;
    if (observer)
        observer(*this, Phase::Sending);
    const bool ok = transfer();
    if (observer)
        observer(*this, Phase::Answered);
    return ok;
}

bool CurlWrapper::transfer()
{
    CURL* curl = static_cast<CURL*>(mHandle);
    mHttpCode = 0;
    mBodyStream.clear();
    mHeaderStream.clear();
    mResponse.clear();
    mResponseJoined = true;
    mHeader.clear();
    mBody.clear();
    mContentLength = 0;
    mReserved = false;
    mBodyLimitExceeded = false;
    mOsErrno = 0;
    mConnected = false;
    mElapsedMs = 0;
    mNewConnections = 0;
    if (!curl) {
        mCurlCode = CURLE_FAILED_INIT;
        return false;
    }
    mTransferInfo->control = TransferControl::current();
    if (mTransferInfo->control)
        mTransferInfo->control->began(hostOfUrl(mUrl));
    if (stopRequested()) {
        mCurlCode = CURLE_ABORTED_BY_CALLBACK;
        mDirty = true;
        return false;
    }

    curl_slist* headerList = nullptr;
    for (const auto& line : mHeaders)
        headerList = curl_slist_append(headerList, wireHeaderLine(line).c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);

    for (bool retried = false;; retried = true) {
        {
            // Custom resolves would enter the shared DNS cache and steer other calls; such calls keep to
            // themselves.
            std::optional<KivoHttp::ShareLease> lease;
            if (!mResolveList)
                lease.emplace();
            curl_easy_setopt(curl, CURLOPT_SHARE, lease ? lease->handle() : nullptr);
            mCurlCode = curl_easy_perform(curl);
            // Detached before the share goes back to the pool, where another thread may take it.
            curl_easy_setopt(curl, CURLOPT_SHARE, nullptr);
        }
        long connects = 0;
        curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
        mNewConnections += connects;
        if (retried) {
            curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 0L);
            break;
        }
        // A kept connection that the server had closed fails before any answer; libcurl retries that itself
        // except when the close cut a request body short. A new connection would have served the call.
        long received = 0;
        curl_easy_getinfo(curl, CURLINFO_HEADER_SIZE, &received);
        const bool keptConnectionDied = connects == 0 && received == 0 &&
                                        (mCurlCode == CURLE_SEND_ERROR || mCurlCode == CURLE_RECV_ERROR ||
                                         mCurlCode == CURLE_GOT_NOTHING);
        if (!keptConnectionDied || (mUploadSource && seekFunction(mUploadSource, 0, SEEK_SET) != CURL_SEEKFUNC_OK))
            break;
        mBodyStream.clear();
        mHeaderStream.clear();
        mReserved = false;
        const unsigned long uploadSize = mTransferInfo->uploadSize;
        mTransferInfo->reset();
        mTransferInfo->uploadSize = uploadSize;
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    }

    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &mHttpCode);
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    mContentLength = static_cast<double>(length);
    long osErrno = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    mOsErrno = static_cast<int>(osErrno);
    curl_off_t connectTime = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    // A kept connection has no connect time of its own; a request sent shows it was there.
    long requestBytes = 0;
    curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestBytes);
    mConnected = connectTime > 0 || requestBytes > 0;
    curl_off_t totalTime = 0;
    curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &totalTime);
    mElapsedMs = static_cast<long>(totalTime / 1000);

    // Nothing of a body cut off at the limit is kept: a part could pass for a whole answer.
    if (mBodyLimitExceeded)
        mBodyStream = std::string();
    mHeader = std::move(mHeaderStream);
    mBody = std::move(mBodyStream);
    mHeaderStream.clear();
    mBodyStream.clear();
    mResponseJoined = mHeader.empty() && mBody.empty();

    if (mCurlCode == CURLE_OK && !mTransferInfo->downloadEnded) {
        send(Event::ended(true));
        mTransferInfo->downloadEnded = true;
    }

    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headerList);
    mDirty = true;
    return mCurlCode == CURLE_OK;
}

bool CurlWrapper::stopRequested() const
{
    const TransferInfo& info = *mTransferInfo;
    return sAbortAll || (info.cancelFlag && *info.cancelFlag) || (info.control && info.control->cancelled());
}

void CurlWrapper::send(const Event& event)
{
    if (mTransferInfo->callback) {
        Event copy = event;
        mTransferInfo->callback(&copy);
    }
}

bool CurlWrapper::get()
{
    mMethod = "GET";
    setup();
    if (mHandle)
        curl_easy_setopt(static_cast<CURL*>(mHandle), CURLOPT_HTTPGET, 1L);
    return perform();
}

bool CurlWrapper::head()
{
    mMethod = "HEAD";
    setup();
    CURL* curl = static_cast<CURL*>(mHandle);
    if (curl)
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    const bool ok = perform();
    // Otherwise a later request on this object would silently stay a HEAD.
    if (curl)
        curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    return ok;
}

bool CurlWrapper::post(const std::string& body)
{
    mMethod = "POST";
    setup();
    CURL* curl = static_cast<CURL*>(mHandle);
    mTransferInfo->uploadSize = body.size();
    if (curl) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    }
    const bool ok = perform();
    if (curl) {
        curl_easy_setopt(curl, CURLOPT_POST, 0L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
    }
    return ok;
}

bool CurlWrapper::upload(UploadSource& source, unsigned long size)
{
    CURL* curl = static_cast<CURL*>(mHandle);
    mTransferInfo->uploadSize = size;
    if (curl) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &CurlWrapper::readFunction);
        curl_easy_setopt(curl, CURLOPT_READDATA, &source);
        // A kept connection the server closed meanwhile is retried on a new one, which needs the body again.
        curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, &CurlWrapper::seekFunction);
        curl_easy_setopt(curl, CURLOPT_SEEKDATA, &source);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
        // Larger reads mean fewer read and progress callbacks per byte sent on a large upload.
        curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
    }
    mUploadSource = &source;
    const bool ok = perform();
    mUploadSource = nullptr;
    if (curl) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
        curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, nullptr);
        curl_easy_setopt(curl, CURLOPT_SEEKDATA, nullptr);
    }
    return ok;
}

bool CurlWrapper::put(const std::string& body)
{
    mMethod = "PUT";
    setup();
    UploadSource source;
    source.memory = &body;
    return upload(source, body.size());
}

bool CurlWrapper::putFile(const std::string& path)
{
    mMethod = "PUT";
    FILE* file = std::fopen(path.c_str(), "rb");
    struct stat st {};
    if (!file || ::fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (file)
            std::fclose(file);
        return false;
    }
    setup();
    UploadSource source;
    source.file = file;
    const bool ok = upload(source, static_cast<unsigned long>(st.st_size));
    std::fclose(file);
    return ok;
}

bool CurlWrapper::patch(const std::string& body)
{
    mMethod = "PATCH";
    setup();
    CURL* curl = static_cast<CURL*>(mHandle);
    mTransferInfo->uploadSize = body.size();
    if (curl) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PATCH");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    }
    const bool ok = perform();
    if (curl) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    return ok;
}

bool CurlWrapper::del()
{
    mMethod = "DELETE";
    setup();
    CURL* curl = static_cast<CURL*>(mHandle);
    if (curl)
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
    const bool ok = perform();
    if (curl)
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    return ok;
}

bool CurlWrapper::connect()
{
    setup();
    CURL* curl = static_cast<CURL*>(mHandle);
    if (!curl)
        return false;
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    mCurlCode = curl_easy_perform(curl);
    // A later request on this object must transfer again, not just connect. The connect-only connection stays
    // bound to its handle, and libcurl loses it (and its memory) once that handle joins the shared pool; closing
    // the handle closes it, and the next request sets up a fresh one.
    dropHandle();
    return mCurlCode == CURLE_OK;
}

const std::string& CurlWrapper::response() const
{
    if (!mResponseJoined) {
        mResponse = mHeader + mBody;
        mResponseJoined = true;
    }
    return mResponse;
}

uint32_t CurlWrapper::contentLength() const
{
    return static_cast<uint32_t>(static_cast<int64_t>(mContentLength));
}

// Returning less than given makes libcurl end the transfer with CURLE_WRITE_ERROR. No exception may leave a
// callback: it would unwind through libcurl's C frames.
size_t CurlWrapper::writeFunction(char* data, size_t size, size_t count, void* selfPtr)
{
    auto* self = static_cast<CurlWrapper*>(selfPtr);
    const size_t n = size * count;
    const uint64_t held = self->mBodyStream.size();
    if (held > self->mMaxBodyBytes || n > self->mMaxBodyBytes - held) {
        self->mBodyLimitExceeded = true;
        return 0;
    }
    try {
        self->mBodyStream.append(data, n);
    } catch (const std::exception&) {
        self->mBodyLimitExceeded = true;
        return 0;
    }
    return n;
}

size_t CurlWrapper::headerFunction(char* data, size_t size, size_t count, void* target)
{
    // libcurl bounds each header line, not their number.
    constexpr size_t kMaxHeaderBytes = size_t(1) << 20;
    auto* header = static_cast<std::string*>(target);
    const size_t n = size * count;
    if (header->size() + n > kMaxHeaderBytes)
        return 0;
    try {
        header->append(data, n);
    } catch (const std::exception&) {
        return 0;
    }
    return n;
}

size_t CurlWrapper::readFunction(char* buffer, size_t size, size_t count, void* sourcePtr)
{
    auto* source = static_cast<UploadSource*>(sourcePtr);
    const size_t room = size * count;
    if (source->file)
        return std::fread(buffer, 1, room, source->file);
    const std::string& data = *source->memory;
    const size_t n = std::min(room, data.size() - source->position);
    std::memcpy(buffer, data.data() + source->position, n);
    source->position += n;
    return n;
}

int CurlWrapper::seekFunction(void* sourcePtr, int64_t offset, int origin)
{
    auto* source = static_cast<UploadSource*>(sourcePtr);
    if (origin != SEEK_SET || offset < 0)
        return CURL_SEEKFUNC_CANTSEEK;
    if (source->file)
        return ::fseeko(source->file, static_cast<off_t>(offset), SEEK_SET) == 0 ? CURL_SEEKFUNC_OK
                                                                                 : CURL_SEEKFUNC_FAIL;
    if (static_cast<uint64_t>(offset) > source->memory->size())
        return CURL_SEEKFUNC_FAIL;
    source->position = static_cast<size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

int CurlWrapper::progressFunction(void* selfPtr, int64_t dlTotal, int64_t dlNow, int64_t ulTotal, int64_t ulNow)
{
    auto* self = static_cast<CurlWrapper*>(selfPtr);
    TransferInfo& info = *self->mTransferInfo;
    // Growing the buffer step by step costs a copy of everything received so far each time; size it once from
    // the announced length (capped, so a bogus header cannot make us allocate without bound).
    constexpr int64_t kMaxReserve = int64_t(1) << 30;
    if (!self->mReserved && dlTotal > 0 && dlTotal <= kMaxReserve &&
        static_cast<uint64_t>(dlTotal) <= self->mMaxBodyBytes) {
        self->mReserved = true;
        try {
            self->mBodyStream.reserve(static_cast<size_t>(dlTotal));
        } catch (const std::exception&) {
        }
    }
    if (info.control && ulTotal > 0)
        info.control->uploading(ulNow, ulTotal);
    if (self->stopRequested())
        return 1;
    if (info.uploadSize != 0) {
        if (ulTotal == 0 && ulNow == 0 && !info.uploadStarted) {
            self->send(Event::started(false));
            info.uploadStarted = true;
        }
        if (info.lastUpload < ulNow)
            self->send(Event::transferred(false, static_cast<unsigned long>(ulNow)));
        if (ulNow != 0 && static_cast<unsigned long>(ulNow) >= info.uploadSize && !info.uploadEnded) {
            self->send(Event::ended(false));
            info.uploadEnded = true;
            info.uploadSize = 0;
        }
    } else {
        if (dlNow == dlTotal && dlNow == 0 && !info.downloadStarted) {
            self->send(Event::started(true));
            info.downloadStarted = true;
        }
        if (info.lastDownload < dlNow)
            self->send(Event::transferred(true, static_cast<unsigned long>(dlNow)));
        if (dlNow == dlTotal && dlNow != 0 && !info.downloadEnded) {
            self->send(Event::ended(true));
            info.downloadEnded = true;
        }
    }
    info.lastDownload = static_cast<long>(dlNow);
    info.lastUpload = static_cast<long>(ulNow);
    return 0;
}

namespace {

std::string withTemporaryHandle(const std::string& text, bool escape)
{
    ensureGlobalInit();
    CURL* curl = curl_easy_init();
    if (!curl)
        return {};
    std::string out;
    if (escape) {
        if (char* s = curl_easy_escape(curl, text.c_str(), static_cast<int>(text.size()))) {
            out = s;
            curl_free(s);
        }
    } else {
        int length = 0;
        if (char* s = curl_easy_unescape(curl, text.c_str(), static_cast<int>(text.size()), &length)) {
            out.assign(s, strnlen(s, static_cast<size_t>(length)));
            curl_free(s);
        }
    }
    curl_easy_cleanup(curl);
    return out;
}

} // namespace

std::string CurlWrapper::escaped(const std::string& text)
{
    return withTemporaryHandle(text, true);
}

std::string CurlWrapper::unescaped(const std::string& text)
{
    return withTemporaryHandle(text, false);
}
