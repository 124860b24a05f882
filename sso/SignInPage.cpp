/*
 * Builds the sign-in and token-service URLs by putting the domain in place of each __DOMAIN__
 * placeholder, and defines the session cookie name.
 */
#include "sso/SignInPage.h"

#include "helpers/QVStrings.h"

namespace SSO {

// Used as the cookie name in the Cookie header of the token exchange.
const char* const kDireVidodeDEString = "DIREVIDODEDE";

std::string GetSignInPage(const std::string& domain)
{
    static const char* const kSignInURL = "https://token-api.__DOMAIN__/api/v1/token/generate";
    return QV::replaceAll(kSignInURL, "__DOMAIN__", domain);
}

std::string GetTokenAPI(const std::string& domain)
{
    static const char* const kGenerateTokenURL = "https://token-api.__DOMAIN__/api/v1/token/generate";
    return QV::replaceAll(kGenerateTokenURL, "__DOMAIN__", domain);
}

} // namespace SSO
