/*
 * Serves the orra host. One signed-in JSON route lists the Site nodes of an organization's
 * repository. Several GET paths render pages through WebPages. Other methods and paths return
 * false.
 */
#include "tools/devcloud/OrraService.h"

#include "tools/devcloud/PlatformText.h"
#include "tools/devcloud/WebPages.h"

using nlohmann::json;

namespace devcloud {

bool OrraService::handle(ServiceCall& call)
{
    std::string account;
    // account holds everything after the prefix, including any slashes. It is empty when the path
    // is just the prefix.
    if (call.req.method == "GET" && call.pathStartsWith("/api/v0/site/", account)) {
        auto user = call.requireUser();
        if (!user)
            return true;
        std::string decoded;
        if (account.empty() || !unescapeSegment(account, decoded)) {
            call.error(400, "bad_request", "missing or malformed account number");
            return true;
        }
        call.state.read([&](const PlatformData& data) {
            const Organization* org = data.organizations.find(decoded);
            if (!org) {
                call.error(404, "not_found", "no organization with account number " + decoded);
                return;
            }
            if (!OrganizationTable::hasMember(*user, decoded)) {
                call.error(403, "forbidden", "the user is not a member of organization " + decoded);
                return;
            }
            json result = json::array();
            // Every node is scanned. A node is kept if it is a Site in this organization's
            // repository, and its name falls back to the node name when the site-name field is
            // missing.
            for (const auto& [id, node] : data.tree.nodes()) {
                if (node.nodeType != "Site" || data.tree.repoOf(node) != org->repoid)
                    continue;
                result.push_back({{"id", node.id},
                                  {"name", node.fields.value("kc_s@siteName", node.name)},
                                  {"nodeType", node.nodeType},
                                  {"path", data.tree.pathOf(node)},
                                  {"repoId", org->repoid},
                                  {"kivoCloudAccountNumber", org->accountNumber}});
            }
            call.json(200, {{"result", result}});
        });
        return true;
    }
    if (call.req.method != "GET")
        return false;
    const std::string& p = call.path;
    // Matches "/appconnector", anything under "/appconnector/", and "/sites/..." paths that
    // contain "/appconnector" from index 7 on, just after "/sites/". Example:
    // "/sites/s1/appconnector/save".
    if (p.rfind("/appconnector/", 0) == 0 || p == "/appconnector" ||
        (p.rfind("/sites/", 0) == 0 && p.find("/appconnector", 7) != std::string::npos)) {
        WebPages::assetBrowser(call);
        return true;
    }
    if (p == "/test/appconnector" || p == "/test/appconnector/") {
        WebPages::bridgeSample(call);
        return true;
    }
    if (p == "/jobs" || p == "/jobs/") {
        // The pathid query parameter is HTML-escaped before it goes into the page.
        WebPages::appPage(call, "Orra jobs",
                          "<p id=\"jobs-for\">Jobs of node <code>" +
                              ServiceCall::htmlEscape(call.req.get_param_value("pathid")) + "</code>: none.</p>");
        return true;
    }
    // An empty path or "/" gets the host's start page, which links to the asset browser.
    if (p == "/" || p.empty()) {
        WebPages::appPage(call, "Orra", "<p><a id=\"open-assets\" href=\"/appconnector/save\">Asset browser</a></p>");
        return true;
    }
    return false;
}

} // namespace devcloud
