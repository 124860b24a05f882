#pragma once

#include <optional>
#include <string>

namespace SSO {

// Exchanges the platform's web session for an API token: POST to the token service with the session cookie.
// The answer is the token as a JSON string; its quotes are taken off and nothing else is changed.
// Synchronous; empty on any failure.
std::optional<std::string> GenerateToken(const std::string& domain, const std::string& sessionID);

} // namespace SSO
