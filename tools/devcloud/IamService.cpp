/*
 * Answers the iam host's REST routes. handle matches method and path to a route and decodes the
 * organization and application names from the path. It then requires a signed-in user, and either
 * reads the domain state for user and organization records or passes preference routes to
 * preferences. That method reads the body first; preferencesLocked then checks the organization
 * and membership under the write lock. It creates, returns, merges or deletes one application's
 * preferences, keyed by organization, user ID and name. The two JSON builders are static and need
 * no service instance.
 */
#include "tools/devcloud/IamService.h"

#include "tools/devcloud/PlatformText.h"

using nlohmann::json;

namespace devcloud {

json IamService::organizationJson(const Organization& org, const User& user)
{
    // isPrimary is true only for the user's primary organization. nodeId is the repository ID plus
    // "-root", e.g. "r1" gives "r1-root".
    return {{"name", org.name},
            {"path", org.repoid},
            {"nodeId", org.repoid + "-root"},
            {"createdBy", org.createdBy},
            {"creationDate", org.creationDate},
            {"modificationDate", org.modificationDate},
            {"organizationID", org.accountNumber},
            {"repoid", org.repoid},
            {"companyCode", org.companyCode},
            {"isPrimary", user.primaryOrganization == org.accountNumber},
            {"readableName", org.readableName},
            {"status", org.status},
            {"dueDateForNextAction", org.dueDateForNextAction},
            {"autoprovision", org.autoprovision},
            {"ownerKivoId", org.ownerKivoId},
            {"type", org.type}};
}

json IamService::userInfoJson(const OrganizationTable& organizations, const User& user)
{
    // If the primary organization is missing, repoid, organizationID and organizationName are
    // empty strings rather than an error.
    const Organization* org = organizations.find(user.primaryOrganization);
    return {{"displayName", user.displayName},
            {"displayEmail", user.email},
            {"email", user.email},
            {"name", user.login},
            {"nodeId", user.userid},
            {"nodeType", "User"},
            {"path", "users/" + escapeSegment(user.login)},
            {"repoid", org ? org->repoid : ""},
            {"organizationID", org ? org->accountNumber : ""},
            {"organizationName", org ? org->readableName : ""},
            {"type", "user"},
            {"userType", user.userType},
            {"surName", user.lastName},
            {"firstName", user.firstName},
            {"userLanguage", user.userLanguage},
            {"userid", user.userid}};
}

bool IamService::handle(ServiceCall& call)
{
    const std::string& m = call.req.method;
    const std::string& p = call.path;
    std::string rest;
    // The route is settled before the user is checked, so an unknown path returns false without
    // demanding a sign-in.
    enum class Route { None, UserInfo, OrgsV3, OrgsV2, Org, Prefs } route = Route::None;
    std::string org, app;
    if (p == "/rest/iam/getCurrentUserInfo" && m == "GET") {
        route = Route::UserInfo;
    } else if (p == "/rest/V3/iam/organizations" && m == "GET") {
        route = Route::OrgsV3;
    } else if (p == "/rest/V2/iam/organizations" && m == "GET") {
        route = Route::OrgsV2;
    } else if (call.pathStartsWith("/rest/iam/organizations/", rest) && !rest.empty()) {
        size_t slash = rest.find('/');
        org = rest.substr(0, slash);
        // With no slash after the organization, only GET is a route: a lookup of that
        // organization.
        if (slash == std::string::npos) {
            if (m == "GET")
                route = Route::Org;
        } else {
            std::string tail = rest.substr(slash);
            const std::string prefs = "/users/applicationPreferences";
            // POST takes the application name from the body, so app stays empty.
            if (tail == prefs && m == "POST") {
                route = Route::Prefs;
            } else if (tail.rfind(prefs + "/", 0) == 0 && tail.size() > prefs.size() + 1 &&
                       (m == "GET" || m == "PATCH" || m == "DELETE")) {
                // The name may hold slashes: the client inserts it unescaped.
                if (unescapeSegment(tail.substr(prefs.size() + 1), app))
                    route = Route::Prefs;
                else {
                    call.error(400, "bad_request", "malformed application name");
                    return true;
                }
            }
        }
        // The organization text is decoded only after a route is chosen, and the raw text stored
        // at the split is replaced here.
        if (route != Route::None && !unescapeSegment(rest.substr(0, rest.find('/')), org)) {
            call.error(400, "bad_request", "malformed organization ID");
            return true;
        }
    }
    if (route == Route::None)
        return false;

    // requireUser answers the request itself when no user is signed in, so returning true only
    // ends the handling.
    auto user = call.requireUser();
    if (!user)
        return true;
    switch (route) {
    case Route::UserInfo:
        call.state.read([&](const PlatformData& data) { call.json(200, userInfoJson(data.organizations, *user)); });
        return true;
    case Route::OrgsV3:
    case Route::OrgsV2:
        // Only the user's own organizations are listed. Account numbers missing from the table are
        // skipped. V3 and V2 differ only in the wrapper fields.
        call.state.read([&](const PlatformData& data) {
            json list = json::array();
            for (const auto& account : user->organizations)
                if (const Organization* o = data.organizations.find(account))
                    list.push_back(organizationJson(*o, *user));
            if (route == Route::OrgsV3)
                call.json(200, {{"data", list}, {"total", list.size()}, {"version", 3}});
            else
                call.json(200, {{"data", list}, {"count", list.size()}});
        });
        return true;
    case Route::Org:
        // The 404 check comes before the 403 check, so an unknown organization is reported as not
        // found even to non-members.
        call.state.read([&](const PlatformData& data) {
            const Organization* o = data.organizations.find(org);
            if (!o)
                call.error(404, "not_found", "no organization with account number " + org);
            else if (!OrganizationTable::hasMember(*user, org))
                call.error(403, "forbidden", "the user is not a member of organization " + org);
            else
                call.json(200, organizationJson(*o, *user));
        });
        return true;
    case Route::Prefs: preferences(call, *user, org, app); return true;
    default: return false;
    }
}

void IamService::preferences(ServiceCall& call, const User& user, const std::string& org, const std::string& app)
{
    const std::string& m = call.req.method;
    json body;
    // The body is read before the state's lock is taken. readJson and readBody answer the request
    // on failure. GET and DELETE still read the body.
    if ((m == "PATCH" || m == "POST") && !call.readJson(body))
        return;
    std::string dummy;
    if ((m == "GET" || m == "DELETE") && !call.readBody(dummy))
        return;
    // The lock is held for all of preferencesLocked.
    call.state.write([&](PlatformData& data) { preferencesLocked(call, data, user, org, app, body); });
}

void IamService::preferencesLocked(ServiceCall& call, PlatformData& data, const User& user, const std::string& org,
                                   const std::string& app, const json& body)
{
    const std::string& m = call.req.method;
    if (!data.organizations.find(org)) {
        call.error(404, "not_found", "no organization with ID " + org);
        return;
    }
    if (!OrganizationTable::hasMember(user, org)) {
        call.error(403, "forbidden", "the user is not a member of organization " + org);
        return;
    }
    // POST creates an entry and refuses with 409 if the name exists. If the body has no
    // "preferences", an empty object is stored.
    if (m == "POST") {
        if (!body.is_object() || !body.contains("applicationName") || !body["applicationName"].is_string() ||
            body["applicationName"].get<std::string>().empty()) {
            call.error(400, "bad_request", "the body needs \"applicationName\" and \"preferences\"");
            return;
        }
        std::string name = body["applicationName"].get<std::string>();
        if (data.preferences.find(org, user.userid, name)) {
            call.error(409, "conflict", "preferences of " + name + " exist already; use PATCH");
            return;
        }
        json prefs = body.value("preferences", json::object());
        data.preferences.set(org, user.userid, name, prefs);
        call.json(200, {{"applicationName", name}, {"preferences", prefs}});
        return;
    }
    json* current = data.preferences.find(org, user.userid, app);
    if (!current) {
        call.error(404, "not_found", "no preferences for application " + app);
        return;
    }
    if (m == "GET") {
        call.json(200, {{"applicationName", app}, {"preferences", *current}});
    } else if (m == "PATCH") {
        json merged = *current;
        if (merged.is_object() && body.is_object())
            merged.merge_patch(body);
        else
            merged = body;
        data.preferences.set(org, user.userid, app, merged);
        call.json(200, {{"applicationName", app}, {"preferences", merged}});
    } else {
        data.preferences.erase(org, user.userid, app);
        call.json(200, {{"applicationName", app}, {"deleted", true}});
    }
}

} // namespace devcloud
