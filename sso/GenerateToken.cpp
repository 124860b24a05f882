#include "sso/GenerateToken.h"

#include "http/CurlWrapper.h"
#include "http/TransferFailure.h"
#include "sso/SignInPage.h"

namespace SSO {

namespace {
TokenExchange failed(const std::string& why)
{
    return TokenExchange{std::nullopt, "Sign-in failed: " + why};
}
} // namespace

TokenExchange ExchangeSessionForToken(const std::string& domain, const std::string& sessionID,
                                      const std::atomic<bool>* cancel, unsigned long timeoutMs)
{
    // A value that could end the header line would let the page's cookie write headers of its own.
    if (sessionID.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return failed("the sign-in page set an unusable session cookie");
    CurlWrapper request(GetTokenAPI(domain));
    // The answer is one quoted token.
    request.setMaxBodyBytes(uint64_t(1) << 20);
    // A stalled token service must not hold the sign-in for good.
    request.setTimeoutMs(timeoutMs);
    if (cancel)
        request.setCancelFlag(cancel);
    request.appendHeader("Cookie: " + std::string(kDireVidodeDEString) + "=" + sessionID);
    const std::string host = hostOfUrl(request.url());
    if (!request.post(std::string())) {
        const std::string why = transferFailureText(request);
        return failed(why.empty() ? "no answer from " + host : why);
    }
    if (request.httpCode() != 200)
        return failed(host + " answered HTTP " + std::to_string(request.httpCode()));
    const std::string& body = request.body();
    if (body.empty() || body.front() != '"' || body.back() != '"')
        return failed(host + " sent no token");
    if (body.size() == 1)
        return TokenExchange{std::string(), std::string()};
    return TokenExchange{body.substr(1, body.size() - 2), std::string()};
}

std::optional<std::string> GenerateToken(const std::string& domain, const std::string& sessionID)
{
    return ExchangeSessionForToken(domain, sessionID).token;
}

} // namespace SSO
