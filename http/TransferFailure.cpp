#include "http/TransferFailure.h"

#include "http/CurlWrapper.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>

namespace {

std::string seconds(unsigned long ms)
{
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + " s";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

std::string rate(long bytesPerSecond)
{
    if (bytesPerSecond >= 1024 && bytesPerSecond % 1024 == 0)
        return std::to_string(bytesPerSecond / 1024) + " KiB/s";
    return std::to_string(bytesPerSecond) + (bytesPerSecond == 1 ? " byte/s" : " bytes/s");
}

std::string connectFailure(int osErrno)
{
    switch (osErrno) {
    case ECONNREFUSED: return "connection refused";
    case ENETUNREACH: return "network unreachable";
    case EHOSTUNREACH: return "host unreachable";
    case ETIMEDOUT: return "timed out";
    default: return "connection failed";
    }
}

std::string timedOut(const CurlWrapper& request, const std::string& host)
{
    const unsigned long overall = request.timeoutMs();
    if (!request.connected()) {
        const unsigned long limit = overall != 0 && overall < request.connectTimeoutMs() ? overall
                                                                                         : request.connectTimeoutMs();
        return "Cannot reach " + host + ": timed out after " + seconds(limit);
    }
    // The overall limit ends a transfer at its full length; anything shorter was the low-speed limit.
    if (overall != 0 && static_cast<unsigned long>(request.elapsedMs()) + 100 >= overall)
        return "No answer from " + host + ": timed out after " + seconds(overall);
    return "Transfer with " + host + " stalled: less than " + rate(request.lowSpeedBytesPerSecond()) + " for " +
           std::to_string(request.lowSpeedSeconds()) + " s";
}

} // namespace

std::string hostOfUrl(const std::string& url)
{
    const auto scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const auto at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    return authority;
}

std::string transferFailureText(const CurlWrapper& request)
{
    const int code = request.curlCode();
    if (code == CURLE_OK)
        return {};
    std::string host = hostOfUrl(request.url());
    if (host.empty())
        host = request.url();
    if (request.bodyLimitExceeded())
        return "Answer from " + host + " refused: larger than " + std::to_string(request.maxBodyBytes()) + " bytes";
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return "Cannot reach " + host + ": name not resolved";
    case CURLE_COULDNT_RESOLVE_PROXY: return "Cannot reach " + host + ": proxy name not resolved";
    case CURLE_COULDNT_CONNECT: return "Cannot reach " + host + ": " + connectFailure(request.osErrno());
    case CURLE_OPERATION_TIMEDOUT: return timedOut(request, host);
    case CURLE_PEER_FAILED_VERIFICATION:
        return "Cannot reach " + host + ": certificate not trusted (set CURL_CA_BUNDLE for a private CA)";
    case CURLE_SSL_CACERT_BADFILE: return "Cannot reach " + host + ": the CA bundle cannot be read";
    case CURLE_SSL_CONNECT_ERROR: return "Cannot reach " + host + ": secure connection failed";
    case CURLE_ABORTED_BY_CALLBACK: return "Request to " + host + " cancelled";
    case CURLE_GOT_NOTHING: return host + " closed the connection without an answer";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return "Connection to " + host + " broken";
    case CURLE_READ_ERROR: return "Request to " + host + " failed: the data to send cannot be read";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "Request to " + host + " refused: only http and https addresses are fetched";
    default: return "Request to " + host + " failed: " + curl_easy_strerror(static_cast<CURLcode>(code));
    }
}
