/*
 * Answers the proxy host's session routes: the current session's info, signing out of the current
 * token or of every session, and listing the user's valid sessions. handle first matches path and
 * method and returns false for anything else, leaving the call unanswered. After a match it always
 * returns true. A signed-in user and a successful body read are required before the shared data is
 * touched. That work runs inside one write of the state.
 */
#include "tools/devcloud/ProxyService.h"

using nlohmann::json;

namespace devcloud {

bool ProxyService::handle(ServiceCall& call)
{
    const std::string& m = call.req.method;
    const std::string& p = call.path;
    bool known = (p == "/session/current/info" && (m == "GET" || m == "HEAD")) ||
                 ((p == "/session/current/logout" || p == "/session/my/sessions/logout") && m == "POST") ||
                 (p == "/user/my/sessions" && m == "GET");
    if (!known)
        return false;

    auto user = call.requireUser();
    // Without a user, the call ends here but still counts as handled.
    if (!user)
        return true;
    std::string body;
    // A failed body read also ends the call as handled.
    if (!call.readBody(body))
        return true;

    // Every route takes the write lock, because the two logout routes change tokens and web
    // sessions.
    call.state.write([&](PlatformData& data) {
        if (p == "/session/current/info") {
            const TokenRecord* rec = data.tokens.find(call.token());
            // sessionId is empty when the caller's token has no record.
            call.json(200, {{"userid", user->userid},
                            {"sessionId", rec ? rec->sessionId : ""},
                            {"userInfo",
                             {{"user",
                               {{"id", user->userid},
                                {"status", "ACTIVE"},
                                {"profile",
                                 {{"login", user->login},
                                  {"email", user->email},
                                  {"secondEmail", user->secondEmail},
                                  {"firstName", user->firstName},
                                  {"lastName", user->lastName},
                                  {"companyCode", user->companyCode},
                                  {"mobilePhone", user->mobilePhone}}}}}}}});
        } else if (p == "/session/current/logout") {
            TokenRecord* rec = data.tokens.find(call.token());
            // Only the caller's own token is invalidated; the user's other sessions stay valid.
            if (rec)
                rec->valid = false;
            data.tokens.markChanged();
            call.json(200, {{"message", "Logged out"}, {"sessionId", rec ? rec->sessionId : ""}});
        } else if (p == "/session/my/sessions/logout") {
            // Ends both the user's tokens and web sessions; count reports only the tokens that
            // were invalidated.
            int count = data.tokens.invalidateOf(user->userid);
            data.webSessions.endAllOf(user->userid);
            call.json(200, {{"message", "Logged out of all sessions"}, {"count", count}});
        } else {
            json list = json::array();
            for (const TokenRecord& rec : data.tokens.validOf(user->userid))
                list.push_back({{"id", rec.sessionId},
                                {"logTag", rec.logTag},
                                {"creationTime", rec.creationTime},
                                {"refreshTime", rec.refreshTime}});
            call.json(200, list);
        }
    });
    return true;
}

} // namespace devcloud
