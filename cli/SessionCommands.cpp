// Commands on the session behind the stored token: logout and sessions.
#include "cli/Commands.h"

#include "cli/JsonDocument.h"

#include "cli/Failure.h"
#include "cli/Status.h"
#include "cloudapi/Factory.h"
#include "http/CurlWrapper.h"
#include "http/TransferFailure.h"
#include "sso/TokenStorage.h"

#include <future>

namespace kivo {

namespace {

// An empty stored token counts as none. The error is printed here, so callers only need to return
// kExitNotSignedIn.
std::optional<std::string> storedToken(const std::string& domain)
{
    std::optional<std::string> token = SSO::TokenStorage(domain).GetToken();
    if (token && token->empty())
        token.reset();
    if (!token)
        printError("not signed in to " + domain + ": no token stored (sign in with: kivo login)");
    return token;
}

// logout --local: for a domain that is gone or unreachable, where asking the server cannot work.
int dropStoredToken(const CommonOptions& options)
{
    SSO::TokenStorage storage(options.domain);
    const auto token = storage.GetToken();
    const bool hadToken = token && !token->empty();
    // DeleteToken() is tried only when a token was found, so finding nothing to remove still
    // succeeds.
    if (hadToken && !storage.DeleteToken()) {
        printError("the token could not be removed from " + SSO::TokenStorage::FilePathForDomain(options.domain));
        return kExitFailure;
    }
    if (options.json) {
        // sessionHadEnded is null because the server was not asked.
        printDocument({{"domain", options.domain},
                       {"signedOut", hadToken},
                       {"allSessions", false},
                       {"sessionHadEnded", nullptr},
                       {"local", true}});
    } else if (hadToken) {
        printLine("Removed the stored token of " + options.domain + "; its session was not ended on the server");
    } else {
        printLine("No token stored for " + options.domain);
    }
    return kExitOk;
}

} // namespace

int runLogout(const CommonOptions& options, bool allSessions, bool local)
{
    if (local)
        return dropStoredToken(options);
    const auto token = storedToken(options.domain);
    if (!token)
        return kExitNotSignedIn;
    const auto proxy = KivoCloudAPI::Factory(options.domain, *token).Proxy();
    // The server is asked before the token is deleted, so a failed sign-out leaves the token in
    // place for a retry.
    const auto result = allSessions ? proxy->LogoutAllSessions() : proxy->Logout();
    // 401: the session had already ended; the stale token goes all the same.
    if (!result.ok() && result.httpCode != 401) {
        printError("sign-out failed: " + requestFailure(*result.curl) +
                   "; the token was kept, so that you can try again");
        return kExitFailure;
    }
    if (!SSO::TokenStorage(options.domain).DeleteToken()) {
        printError("signed out, but the token could not be removed from " +
                   SSO::TokenStorage::FilePathForDomain(options.domain));
        return kExitFailure;
    }
    if (options.json) {
        printDocument({{"domain", options.domain},
                       {"signedOut", true},
                       {"allSessions", allSessions},
                       {"sessionHadEnded", result.httpCode == 401},
                       {"local", false}});
    } else {
        std::string text = "Signed out of " + options.domain + (allSessions ? " (all sessions)" : "");
        if (result.httpCode == 401)
            text += "; the session had already ended";
        printLine(text);
    }
    return kExitOk;
}

int runSessions(const CommonOptions& options)
{
    const auto token = storedToken(options.domain);
    if (!token)
        return kExitNotSignedIn;
    const KivoCloudAPI::Factory factory(options.domain, *token);
    // The current-session check runs on another thread while the list is fetched; get() below
    // waits for it before its result is read.
    auto current = std::async(std::launch::async, [&] { return checkSession(options.domain, *token); });
    const auto result = factory.Proxy()->Sessions();
    const SessionCheck session = current.get();
    if (!result.ok()) {
        const std::string why = requestFailure(*result.curl);
        printError(result.httpCode == 401 ? "not signed in: the stored token's session is not valid (" + why + ")"
                                          : "cannot list the sessions: " + why);
        // A 401 means the token's session is not valid and maps to kExitNotSignedIn; any other
        // failure maps to kExitFailure.
        return result.httpCode == 401 ? kExitNotSignedIn : kExitFailure;
    }
    // When the list could not be fully read, the error is reported but result.value is still
    // shown, and the exit code becomes kExitFailure.
    if (result.exception)
        printError(hostOfUrl(result.curl->url()) + " sent an unreadable session list: " + result.exception->what());

    if (options.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& s : result.value)
            list.push_back({{"id", s.id},
                            {"logTag", s.logTag},
                            {"creationTime", utcTime(s.creationTime)},
                            {"refreshTime", utcTime(s.refreshTime)},
                            {"current", !session.sessionId.empty() && s.id == session.sessionId}});
        printDocument({{"domain", options.domain}, {"login", session.info.login}, {"sessions", list}});
        return result.exception ? kExitFailure : kExitOk;
    }
    // The first, unnamed column holds a painted "*" for the current session. A session is current
    // only when the check returned a non-empty ID that matches its own.
    std::vector<std::vector<std::string>> rows{{"", "ID", "LOG TAG", "CREATED", "REFRESHED"}};
    for (const auto& s : result.value) {
        const bool isCurrent = !session.sessionId.empty() && s.id == session.sessionId;
        rows.push_back({isCurrent ? paint("*", Tone::Good) : " ", s.id, s.logTag.empty() ? "-" : s.logTag,
                        s.creationTime, s.refreshTime});
    }
    // When the list is empty, the heading row is not printed on its own.
    if (result.value.empty())
        printLine("No open sessions.");
    else
        printTable(rows);
    return result.exception ? kExitFailure : kExitOk;
}

} // namespace kivo
