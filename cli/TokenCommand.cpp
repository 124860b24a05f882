#include "cli/Commands.h"

#include "cli/JsonDocument.h"
#include "cli/Status.h"
#include "sso/TokenStorage.h"

#include <cstdio>
#include <ctime>

namespace kivo {

int runToken(const CommonOptions& options, bool check)
{
    const std::optional<std::string> token = SSO::TokenStorage(options.domain).GetToken();
    if (!token || token->empty()) {
        printError("no token stored for " + options.domain + " (sign in with: kivo login)");
        return kExitNotSignedIn;
    }
    nlohmann::json login = nullptr;
    nlohmann::json checkedAt = nullptr;
    if (check) {
        const std::time_t when = std::time(nullptr);
        const SessionCheck session = checkSession(options.domain, *token);
        if (!session.valid) {
            printError((session.refused() ? "the stored token's session is not valid: "
                                          : "cannot check the stored token's session: ") +
                       session.failure);
            return session.refused() ? kExitNotSignedIn : kExitFailure;
        }
        login = session.info.login;
        checkedAt = utcTime(when);
    }
    if (options.json) {
        // For callers that take a credential as a document; without --check nothing was asked of the platform.
        printDocument({{"token", *token}, {"domain", options.domain}, {"login", login}, {"checkedAt", checkedAt}});
        return std::ferror(stdout) ? kExitFailure : kExitOk;
    }
    // The one place the token is printed: alone, for $(kivo token).
    std::fwrite(token->data(), 1, token->size(), stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

} // namespace kivo
