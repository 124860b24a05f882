#pragma once

#include <string>

namespace SSO {

// Name of the platform's web session cookie.
extern const char* const kDireVidodeDEString;

// The page the sign-in dialog shows. The platform serves the sign-in on the token service address itself,
// so both functions give the same URL.
std::string GetSignInPage(const std::string& domain);
// Where the web session is exchanged for an API token.
std::string GetTokenAPI(const std::string& domain);

} // namespace SSO
