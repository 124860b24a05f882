#pragma once

#include "cloudapi/APIRet.h"
#include "http/CurlWrapper.h"

#include <optional>
#include <string>
#include <utility>

namespace KivoCloudAPI {

// What a decoder made of one answer body: the value (partial when decoding stopped) and, if it stopped, why.
// Decoders take only the body, so they can be exercised without any transfer.
template <typename T>
struct Decoded {
    T value{};
    std::optional<Exception> exception;

    void fail(const std::exception& caught) { exception.emplace(caught.what()); }
};

template <typename T>
APIRet<T> ToAPIRet(const std::shared_ptr<CurlWrapper>& curl, Decoded<T>&& decoded)
{
    if (decoded.exception)
        return make_exception(curl, std::move(decoded.value), *decoded.exception);
    APIRet<T> ret(curl);
    ret.value = std::move(decoded.value);
    return ret;
}

// Skeleton of a call after its transfer: decode only a 200 answer of a successful transfer, else the default value.
template <typename Decoder>
auto DecodeOnSuccess(const std::shared_ptr<CurlWrapper>& curl, bool transferOk, Decoder&& decode)
    -> APIRet<decltype(decode(std::string()).value)>
{
    using T = decltype(decode(std::string()).value);
    if (!transferOk || curl->httpCode() != 200)
        return APIRet<T>(curl);
    return ToAPIRet(curl, decode(curl->body()));
}

// The response body as the value when the call succeeded, else empty.
inline APIRet<std::string> BodyOnSuccess(const std::shared_ptr<CurlWrapper>& curl, bool transferOk)
{
    APIRet<std::string> ret(curl);
    if (transferOk && curl->httpCode() == 200)
        ret.value = curl->body();
    return ret;
}

} // namespace KivoCloudAPI
