#pragma once

#include <string>

class CurlWrapper;

namespace kivo {

// Why a request got no answer, naming its host ("Cannot reach proxy.<domain>: connection refused").
// Empty when the transfer succeeded.
std::string transferFailure(const CurlWrapper& request);

// The reason part of a transfer failure ("connection refused", "name not resolved", ...) for a libcurl code.
std::string failureReason(int curlCode);

// Why a request failed: the transfer failure, or "<host> answered <status>" plus the server's message.
std::string requestFailure(const CurlWrapper& request);

// Host (and port) of a URL; the URL itself when it cannot be parsed.
std::string hostOf(const std::string& url);

} // namespace kivo
