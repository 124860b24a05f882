#pragma once

#include <string>

// The host of a URL as written (with its port when the URL names one, without user information), e.g.
// "repo.example.com:8443": as libcurl reads the URL, or, for a URL libcurl refuses, the text between "://" and
// the path. The one place that takes a URL apart for its host.
std::string hostOfUrl(const std::string& url);

namespace KivoHttp {

// Percent-encoding of a URL part and its reverse (which stops at an encoded NUL).
std::string escaped(const std::string& text);
std::string unescaped(const std::string& text);

} // namespace KivoHttp
