#include "sso/GenerateToken.h"

#include "http/CurlWrapper.h"
#include "sso/SignInPage.h"

namespace SSO {

namespace {
constexpr unsigned long kTokenExchangeTimeoutMs = 30000;
}

std::optional<std::string> GenerateToken(const std::string& domain, const std::string& sessionID)
{
    // A value that could end the header line would let the page's cookie write headers of its own.
    if (sessionID.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return std::nullopt;
    CurlWrapper request(GetTokenAPI(domain));
    // The answer is one quoted token.
    request.setMaxBodyBytes(uint64_t(1) << 20);
    // A stalled token service must not hold the sign-in for good.
    request.setTimeoutMs(kTokenExchangeTimeoutMs);
    request.appendHeader("Cookie: " + std::string(kDireVidodeDEString) + "=" + sessionID);
    if (!request.post(std::string()) || request.httpCode() != 200)
        return std::nullopt;
    const std::string& body = request.body();
    if (body.empty() || body.front() != '"' || body.back() != '"')
        return std::nullopt;
    if (body.size() == 1)
        return std::string();
    return body.substr(1, body.size() - 2);
}

} // namespace SSO
