#pragma once

#include <atomic>
#include <optional>
#include <string>

namespace SSO {

// What a session-for-token exchange came to: the token, or a sentence saying why there is none.
struct TokenExchange {
    std::optional<std::string> token;
    std::string failure;
};

// Exchanges the platform's web session for an API token: POST to the token service with the session cookie.
// The answer is the token as a JSON string; its quotes are taken off and nothing else is changed. Synchronous,
// at most `timeoutMs` (30 s unless a test asks for less); `cancel`, when it turns true, stops it at once.
inline constexpr unsigned long kTokenExchangeTimeoutMs = 30000;
TokenExchange ExchangeSessionForToken(const std::string& domain, const std::string& sessionID,
                                      const std::atomic<bool>* cancel = nullptr,
                                      unsigned long timeoutMs = kTokenExchangeTimeoutMs);

// The token alone; empty on any failure.
std::optional<std::string> GenerateToken(const std::string& domain, const std::string& sessionID);

} // namespace SSO
