/*
 * Turns a failed transfer into one sentence naming the host, worded from the curl code, the
 * result's flags and the request's limits. The body limit is checked before the code. Timeouts are
 * split into connect, overall and stall cases by elapsed time, and unlisted codes take libcurl's
 * own text.
 */
#include "http/TransferFailure.h"

#include "http/CurlWrapper.h"
#include "http/LazyCurl.h"

#include <cerrno>
#include <cstdio>

using KivoHttp::HttpRequest;
using KivoHttp::HttpResult;

namespace {

// Whole seconds print without a fraction: 10000 gives "10 s", 2500 gives "2.5 s".
std::string seconds(unsigned long ms)
{
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + " s";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

// Only exact multiples of 1024 become KiB/s: 2048 gives "2 KiB/s", 1500 stays "1500 bytes/s", and
// 1 takes the singular.
std::string rate(long bytesPerSecond)
{
    if (bytesPerSecond >= 1024 && bytesPerSecond % 1024 == 0)
        return std::to_string(bytesPerSecond / 1024) + " KiB/s";
    return std::to_string(bytesPerSecond) + (bytesPerSecond == 1 ? " byte/s" : " bytes/s");
}

// Any errno not listed, including 0, gives the generic reason.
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

std::string timedOut(const HttpRequest& request, const HttpResult& result, const std::string& host)
{
    // kNoTimeout becomes 0, which the checks below read as no overall limit.
    const unsigned long overall = request.timeoutMs == HttpRequest::kNoTimeout
                                      ? 0
                                      : static_cast<unsigned long>(request.timeoutMs);
    // Before connecting, the shorter limit ended the attempt: overall 5000 with connect 10000
    // reports "5 s", and with no overall limit the connect limit is reported.
    if (!result.connected) {
        const unsigned long limit = overall != 0 && overall < request.connectTimeoutMs ? overall
                                                                                       : request.connectTimeoutMs;
        return "Cannot reach " + host + ": timed out after " + seconds(limit);
    }
    // The overall limit ends a transfer at its full length; anything shorter was the low-speed limit.
    if (overall != 0 && static_cast<unsigned long>(result.elapsedMs) + 100 >= overall)
        return "No answer from " + host + ": timed out after " + seconds(overall);
    // Reached with no overall limit, or when elapsed plus 100 ms stays short of it: with overall
    // 30000, elapsed 29950 counts as overall and 12000 as a stall.
    return "Transfer with " + host + " stalled: less than " + rate(request.effectiveLowSpeedBytesPerSecond()) +
           " for " + std::to_string(request.effectiveLowSpeedSeconds()) + " s";
}

} // namespace

std::string transferFailureText(const HttpRequest& request, const HttpResult& result)
{
    const int code = result.curlCode;
    if (code == CURLE_OK)
        return {};
    // A URL whose host cannot be taken out is shown whole.
    std::string host = hostOfUrl(request.url);
    if (host.empty())
        host = request.url;
    // Because this check comes before the code, an oversized body gets this text whatever non-OK
    // code the stop left.
    if (result.bodyLimitExceeded)
        return "Answer from " + host + " refused: larger than " + std::to_string(request.maxBodyBytes) + " bytes";
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return "Cannot reach " + host + ": name not resolved";
    case CURLE_COULDNT_RESOLVE_PROXY: return "Cannot reach " + host + ": proxy name not resolved";
    case CURLE_COULDNT_CONNECT: return "Cannot reach " + host + ": " + connectFailure(result.osErrno);
    case CURLE_OPERATION_TIMEDOUT: return timedOut(request, result, host);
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
    // Codes not listed fall back to libcurl's description of them.
    default: return "Request to " + host + " failed: " + LazyCurl::easy_strerror(static_cast<CURLcode>(code));
    }
}

std::string transferFailureText(const CurlWrapper& request)
{
    return transferFailureText(request.request(), request.result());
}
