#pragma once

#include "tools/devcloud/ServiceCall.h"

namespace devcloud {

// Host "token-api": the sign-in pages that set the "DIREVIDODEDE" cookie, the exchange of that cookie for an
// API token, and hop links. Hop links are consumed on the target's own host (handleHopVisit).
class TokenApiService : public Service {
public:
    bool handle(ServiceCall& call) override;

    // GET /__hop/<id> on any host: signs the browser in on that host and redirects to the target.
    static bool handleHopVisit(ServiceCall& call);
    // A link that signs the browser in on the host of `target` for `userid` and then opens `target`.
    static std::string signInLink(ServiceCall& call, const std::string& userid, const std::string& target,
                                  const std::string& recover);
    // Sends the browser to the sign-in form, coming back to the current page afterwards.
    static void redirectToLogin(ServiceCall& call);

private:
    void loginForm(ServiceCall& call, const std::string& returnUrl, const std::string& message, int status);
    void login(ServiceCall& call);
    void generateToken(ServiceCall& call);
    void generateHop(ServiceCall& call);
};

} // namespace devcloud
