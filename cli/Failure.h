#pragma once

#include <string>

class CurlWrapper;

namespace kivo {

// Why a request got no answer, naming its host ("Cannot reach proxy.<domain>: connection refused");
// empty when the transfer succeeded.
std::string transferFailure(const CurlWrapper& request);

// Why a request failed: the transfer failure, or "<host> answered <status>" plus the server's message.
std::string requestFailure(const CurlWrapper& request);

} // namespace kivo
