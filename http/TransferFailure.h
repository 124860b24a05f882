#pragma once

#include "http/HttpRequest.h"
#include "http/Url.h"

#include <string>

class CurlWrapper;

// Says why a transfer got no HTTP answer, naming the host the user knows:
//   "Cannot reach proxy.example.com: connection refused"
//   "Cannot reach proxy.example.com: timed out after 10 s"
//   "Cannot reach proxy.example.com: name not resolved"
//   "Cannot reach proxy.example.com: certificate not trusted (set CURL_CA_BUNDLE for a private CA)"
// Empty when the request got an answer (whatever its HTTP status) or was never sent.
std::string transferFailureText(const KivoHttp::HttpRequest& request, const KivoHttp::HttpResult& result);
std::string transferFailureText(const CurlWrapper& request);
