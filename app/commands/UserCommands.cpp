#include "app/commands/UserCommands.h"

#include "app/ConsoleMarkup.h"
#include "app/HomeWindow.h"
#include "app/ShowError.h"
#include "app/commands/ClusterScan.h"
#include "app/commands/CommandRunner.h"
#include "app/commands/CommandSupport.h"
#include "cloudapi/Factory.h"
#include "helpers/DeploymentConfig.h"

#include <map>

using Commands::report;

namespace UserCommands {

void iamUserInfo(HomeWindow& window)
{
    const auto factory = window.factory();
    const auto info = Commands::waitFor(window, [&] { return factory->IAM()->GetCurrentUserInfoAsString(); });
    if (info.httpCode == 200)
        report(window, info.value);
}

void organizationsIAM(HomeWindow& window)
{
    const auto factory = window.factory();
    const auto organizations = Commands::waitFor(window, [&] { return factory->IAM()->GetOrganizations(); });
    if (organizations.httpCode != 200) {
        showError(organizations);
        return;
    }
    std::string text = "Organizations:";
    for (const KivoCloudAPI::IAMOrganization& organization : organizations.value)
        text += "\n\t" + organization.readableName + ", " + organization.nodeId;
    window.appendToConsole(consoleText(text));
}

void myOrraOrganizations(HomeWindow& window)
{
    const auto factory = window.factory();
    const auto sites = Commands::waitFor(window, [&] { return factory->Search()->GetSites({"orra"}); });
    if (sites.httpCode != 200) {
        showError(sites);
        return;
    }
    std::string text = "Orra Sites: ";
    for (const KivoCloudAPI::Site& site : sites.value)
        text += "\n\tname: " + site.siteName + ", repoID: " + site.repositoryID;
    report(window, text);
}

void myOrraSites(HomeWindow& window)
{
    const auto factory = window.factory();
    const auto sites = Commands::waitFor(window, [&] {
        const auto user = factory->IAM()->GetCurrentUserInfo();
        const std::string organizationID = user.httpCode == 200 ? user.value.organizationID : std::string();
        return factory->Orra()->GetSites(organizationID);
    });
    if (sites.httpCode != 200)
        return;
    std::string text = "Sites:";
    for (const KivoCloudAPI::OrraSiteInfo& site : sites.value)
        text += "\n\t" + site.name + ", path: " + site.path + ", repoId: " + site.repoId;
    report(window, text);
}

void myOrganizationsOnAllClusters(HomeWindow& window)
{
    // The factories are made here: a refused domain is told on the GUI thread, and nothing is sent to it.
    std::map<std::string, std::shared_ptr<KivoCloudAPI::Factory>> factories;
    const std::vector<std::string> domains = Deployment::scanDomainsFor(window.mDomain);
    for (const std::string& domain : domains)
        factories[domain] = window.makeFactoryForDomain(domain);
    const std::vector<ClusterScan::OrgDomain> rows = Commands::waitFor(window, [&] {
        return ClusterScan::scan(domains, [&factories](const std::string& domain) { return factories.at(domain); });
    });
    window.appendToConsole(consoleText(ClusterScan::resultText(rows)));
}

} // namespace UserCommands
