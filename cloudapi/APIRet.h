#pragma once

#include "cloudapi/Exception.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

class CurlWrapper;

namespace KivoCloudAPI {

// Each tolerates a null request pointer (0, false, empty text).
int APIRet_Impl_HttpCode(const std::shared_ptr<CurlWrapper>& curl);
bool APIRet_Impl_IsTimeout(const std::shared_ptr<CurlWrapper>& curl);
bool APIRet_Impl_IsResolveHostError(const std::shared_ptr<CurlWrapper>& curl);
const std::string& APIRet_Impl_GetResponseBody(const std::shared_ptr<CurlWrapper>& curl);
const std::string& APIRet_Impl_GetResponseHeader(const std::shared_ptr<CurlWrapper>& curl);

// Result of every service call: success is httpCode 200. The request object stays alive with the result so that
// its body and headers remain readable; `exception` is set when a 200 answer could not be decoded.
template <typename T>
class APIRet {
public:
    explicit APIRet(const std::shared_ptr<CurlWrapper>& request)
        : httpCode(APIRet_Impl_HttpCode(request))
        , value()
        , curl(request)
    {
    }

    // Success: the service answered 200. A 200 answer that could not be decoded also carries `exception`.
    bool ok() const { return httpCode == 200; }
    int HttpCode() const { return APIRet_Impl_HttpCode(curl); }
    bool IsTimeout() const { return APIRet_Impl_IsTimeout(curl); }
    bool IsResolveHostError() const { return APIRet_Impl_IsResolveHostError(curl); }
    const std::string& GetResponseBody() const { return APIRet_Impl_GetResponseBody(curl); }
    const std::string& GetResponseHeader() const { return APIRet_Impl_GetResponseHeader(curl); }

    int httpCode;
    T value;
    std::shared_ptr<CurlWrapper> curl;
    std::optional<Exception> exception;
};

// A result whose decoding failed part-way: keeps whatever was decoded and the reason.
template <typename T>
APIRet<T> make_exception(const std::shared_ptr<CurlWrapper>& curl, T value, const std::exception& caught)
{
    APIRet<T> ret(curl);
    ret.value = std::move(value);
    ret.exception.emplace(caught.what());
    return ret;
}

std::string ToErrorMessage_Impl(int httpCode, const std::string& body);
std::string ToErrorMessage_Impl(const std::shared_ptr<CurlWrapper>& curl, int httpCode, const std::string& body);

// "<status>, response body: <body>", the body unchanged; the decoding exception is not part of it. A request that
// got no answer at all says why instead, naming the host ("Cannot reach repo.example.com: connection refused").
template <typename T>
std::string ToErrorMessage(const APIRet<T>& ret)
{
    return ToErrorMessage_Impl(ret.curl, ret.httpCode, ret.GetResponseBody());
}

} // namespace KivoCloudAPI
