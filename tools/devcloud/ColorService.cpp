/*
 * Answers three GET routes for signed-in users: a greeting that names the domain, a fixed version
 * record, and the ink books of each organization the user belongs to.
 */
#include "tools/devcloud/ColorService.h"

using nlohmann::json;

namespace devcloud {

bool ColorService::handle(ServiceCall& call)
{
    const std::string& p = call.path;
    // Returning false lets the dispatcher try its fallback pages for other methods and paths.
    if (call.req.method != "GET" || (p != "/hello/v0" && p != "/versioninfo/v0" && p != "/inkbooks/v0"))
        return false;
    auto user = call.requireUser();
    if (!user)
        return true;
    if (p == "/hello/v0") {
        call.text(200, "Hello from the color service on " + call.domain);
        return true;
    }
    if (p == "/versioninfo/v0") {
        call.json(200, {{"service", "color"}, {"version", "2.3.1"}, {"build", "devcloud"}});
        return true;
    }
    call.state.read([&](const PlatformData& data) {
        json orgs = json::array();
        // Organizations that the user lists but the data lacks are skipped.
        for (const auto& account : user->organizations)
            if (const Organization* org = data.organizations.find(account))
                orgs.push_back({{"readableName", org->readableName},
                                {"accountNumber", org->accountNumber},
                                {"inkBooks", org->inkBooks}});
        call.json(200, {{"organizations", orgs}});
    });
    return true;
}

} // namespace devcloud
