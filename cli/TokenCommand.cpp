#include "cli/Commands.h"

#include "sso/TokenStorage.h"

#include <cstdio>

namespace kivo {

int runToken(const CommonOptions& options)
{
    const std::optional<std::string> token = SSO::TokenStorage(options.domain).GetToken();
    if (!token || token->empty()) {
        printError("no token stored for " + options.domain + " (sign in with: kivo login)");
        return kExitFailure;
    }
    // The one place the token is printed: alone, for $(kivo token).
    std::fwrite(token->data(), 1, token->size(), stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

} // namespace kivo
