/*
 * Commands of the "User" submenu, each run through a CommandContext. A command gets a cloud API
 * factory from the context, runs its requests through waitFor or call, turns the answer into text
 * and hands it to report or console. A failed request ends the command with no output. The
 * all-clusters command builds one factory per domain before any request runs.
 */
#include "app/commands/UserCommands.h"

#include "app/ConsoleMarkup.h"
#include "app/commands/ClusterScan.h"
#include "app/commands/CommandContext.h"
#include "cloudapi/Factory.h"
#include "helpers/DeploymentConfig.h"

#include <map>

namespace UserCommands {

using KivoCloudAPI::Factory;

void iamUserInfo(const CommandContext& context)
{
    const auto factory = context.factory();
    // The output is reported only when the request succeeded.
    const auto info = context.waitFor([&] { return factory->IAM()->GetCurrentUserInfoAsString(); });
    if (info.ok())
        context.report(info.value);
}

void organizationsIAM(const CommandContext& context)
{
    const auto organizations = context.call(context.factory(), [](Factory& f) { return f.IAM()->GetOrganizations(); });
    // An empty result from call ends the command without output.
    if (!organizations)
        return;
    std::string text = "Organizations:";
    for (const KivoCloudAPI::IAMOrganization& organization : organizations->value)
        text += "\n\t" + organization.readableName + ", " + organization.nodeId;
    context.console(consoleText(text));
}

void myOrraOrganizations(const CommandContext& context)
{
    const auto sites = context.call(context.factory(), [](Factory& f) { return f.Search()->GetSites({"orra"}); });
    if (!sites)
        return;
    std::string text = "Orra Sites: ";
    for (const KivoCloudAPI::Site& site : sites->value)
        text += "\n\tname: " + site.siteName + ", repoID: " + site.repositoryID;
    context.report(text);
}

void myOrraSites(const CommandContext& context)
{
    const auto factory = context.factory();
    const auto sites = context.waitFor([&] {
        const auto user = factory->IAM()->GetCurrentUserInfo();
        // If the user lookup fails, the sites are still requested, with an empty organization ID.
        const std::string organizationID = user.ok() ? user.value.organizationID : std::string();
        return factory->Orra()->GetSites(organizationID);
    });
    if (!sites.ok())
        return;
    std::string text = "Sites:";
    for (const KivoCloudAPI::OrraSiteInfo& site : sites.value)
        text += "\n\t" + site.name + ", path: " + site.path + ", repoId: " + site.repoId;
    context.report(text);
}

void myOrganizationsOnAllClusters(const CommandContext& context)
{
    // The factories are made here: a refused domain is told on the GUI thread, and nothing is sent to it.
    std::map<std::string, std::shared_ptr<KivoCloudAPI::Factory>> factories;
    // A domain listed twice keeps one map entry, so at() finds a factory for every domain the scan
    // is given.
    const std::vector<std::string> domains = Deployment::scanDomainsFor(context.domain());
    for (const std::string& domain : domains)
        factories[domain] = context.factoryFor(domain);
    const std::vector<ClusterScan::OrgDomain> rows = context.waitFor([&] {
        // The lambda captures the map by reference, which stays valid because waitFor returns only
        // with the scan's result.
        return ClusterScan::scan(domains, [&factories](const std::string& domain) { return factories.at(domain); });
    });
    context.console(consoleText(ClusterScan::resultText(rows)));
}

} // namespace UserCommands
