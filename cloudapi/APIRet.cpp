/*
 * Reads the status, transfer outcome, body and headers off a request that may be null, for APIRet,
 * and builds its error text. A null request reads as no answer: status 0, no timeout or resolve
 * failure, and empty text.
 */
#include "cloudapi/APIRet.h"

#include "http/CurlWrapper.h"
#include "http/TransferFailure.h"

namespace KivoCloudAPI {

namespace {
// Returned by reference when there is no request, so it has to outlive every caller's use.
const std::string kEmpty;
constexpr int kCurlOperationTimedOut = 28;
constexpr int kCurlAcceptTimeout = 12;
constexpr int kCurlCouldntResolveHost = 6;
} // namespace

int APIRet_Impl_HttpCode(const std::shared_ptr<CurlWrapper>& curl)
{
    return curl ? static_cast<int>(curl->httpCode()) : 0;
}

bool APIRet_Impl_IsTimeout(const std::shared_ptr<CurlWrapper>& curl)
{
    return curl && (curl->curlCode() == kCurlOperationTimedOut || curl->curlCode() == kCurlAcceptTimeout);
}

bool APIRet_Impl_IsResolveHostError(const std::shared_ptr<CurlWrapper>& curl)
{
    return curl && curl->curlCode() == kCurlCouldntResolveHost;
}

const std::string& APIRet_Impl_GetResponseBody(const std::shared_ptr<CurlWrapper>& curl)
{
    return curl ? curl->body() : kEmpty;
}

const std::string& APIRet_Impl_GetResponseHeader(const std::shared_ptr<CurlWrapper>& curl)
{
    return curl ? curl->header() : kEmpty;
}

std::string ToErrorMessage_Impl(int httpCode, const std::string& body)
{
    return std::to_string(httpCode) + ", response body: " + body;
}

// Below 200, for example 0 when nothing arrived, the transfer's own failure text wins; when that
// is empty, the status-and-body form is used.
std::string ToErrorMessage_Impl(const std::shared_ptr<CurlWrapper>& curl, int httpCode, const std::string& body)
{
    // An interim answer alone ("100 Continue" before a body that never arrived) is no answer either.
    if (httpCode < 200 && curl) {
        std::string failure = transferFailureText(*curl);
        if (!failure.empty())
            return failure;
    }
    return ToErrorMessage_Impl(httpCode, body);
}

} // namespace KivoCloudAPI
