/*
 * Finds, per domain, the organizations whose sites the user can see, then merges the domains.
 * scanDomain reads the sites, asks for organization info once per distinct repository ID, and
 * attaches each site to its organization's row. scan runs scanDomain for every domain at once,
 * each with its own factory and TransferControl. It polls the tasks in domain order, forwarding
 * the caller's cancellation and the awaited host, then concatenates and stable-sorts the rows by
 * domain. resultText turns the rows into one text block.
 */
#include "app/commands/ClusterScan.h"

#include "cloudapi/Factory.h"
#include "http/TransferControl.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <system_error>

namespace ClusterScan {

std::vector<OrgDomain> scanDomain(const KivoCloudAPI::Factory& factory, const std::string& domain)
{
    const auto search = factory.Search();
    const auto sites = search->GetSites({});
    // A failed site read gives no rows for this domain.
    if (!sites.ok())
        return {};

    std::vector<std::string> keys;
    for (const KivoCloudAPI::Site& site : sites.value)
        keys.push_back(site.repositoryID);
    // Sort then unique removes duplicates, so sites in A, B, A ask for [A, B] once each.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    const auto organizations = search->GetOrganizationInfo(keys);
    if (!organizations.ok() || organizations.exception)
        return {};

    std::vector<OrgDomain> rows;
    for (const KivoCloudAPI::OrganizationInfo& organization : organizations.value)
        rows.push_back(OrgDomain{organization.repositoryID, organization.readableName, domain, {}});
    // A site whose repository ID has no returned organization is dropped; the others keep the
    // order of the site list within their row.
    for (const KivoCloudAPI::Site& site : sites.value) {
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&site](const OrgDomain& r) { return r.repositoryID == site.repositoryID; });
        if (row != rows.end())
            row->sites.push_back(site);
    }
    return rows;
}

std::vector<OrgDomain> scan(const std::vector<std::string>& domains, const FactoryMaker& makeFactory)
{
    // Each task gets its own factory, clients and transfer control; nothing is shared until the results are joined
    // here. The caller's control, when it is stopped, stops them all.
    TransferControl* const caller = TransferControl::current();
    // Indexed like pending, so controls[i] belongs to the task of domains[i].
    std::vector<std::shared_ptr<TransferControl>> controls;
    std::vector<std::future<std::vector<OrgDomain>>> pending;
    for (const std::string& domain : domains) {
        // Made on the calling thread; a null factory gives that domain an empty result.
        auto factory = makeFactory(domain);
        auto control = std::make_shared<TransferControl>();
        controls.push_back(control);
        auto task = [factory, domain, control] {
            // Makes this control the current one on the task's thread, so that thread's transfers
            // are stopped and tracked through it.
            TransferControl::Scope scope(*control);
            return factory ? scanDomain(*factory, domain) : std::vector<OrgDomain>();
        };
        try {
            pending.push_back(std::async(std::launch::async, task));
        } catch (const std::system_error&) {
            // No thread to be had: that domain is asked when its result is collected.
            pending.push_back(std::async(std::launch::deferred, task));
        }
    }
    // The caller's control also names the host of the domain waited for.
    const auto passOn = [&](const TransferControl& awaited) {
        // Without a caller control the wait goes on, but nothing is forwarded.
        if (!caller)
            return;
        // Checked on every poll, so a cancel also reaches tasks whose results are not yet being
        // collected.
        if (caller->cancelled()) {
            for (const auto& control : controls)
                control->cancel();
        }
        const std::string host = awaited.host();
        // Only a change is reported, so the caller shows the host of the domain now being waited
        // for.
        if (!host.empty() && host != caller->host())
            caller->began(host);
    };
    std::vector<OrgDomain> rows;
    // Collected in domain order: a slow first domain delays collection, but the other tasks keep
    // running meanwhile.
    for (size_t i = 0; i < pending.size(); ++i) {
        auto& task = pending[i];
        // A deferred task answers at once and runs in get().
        do
            passOn(*controls[i]);
        while (task.wait_for(std::chrono::milliseconds(20)) == std::future_status::timeout);
        // For a deferred task, wait_for returns deferred rather than timeout, so passOn runs once
        // and the scan runs here without further polling.
        std::vector<OrgDomain> found = task.get();
        rows.insert(rows.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    // Stable, so rows of one domain keep the order the organization answer gave them.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const OrgDomain& a, const OrgDomain& b) { return a.domain < b.domain; });
    return rows;
}

std::string resultText(const std::vector<OrgDomain>& rows)
{
    std::string text = "\nMy Organizations on All Cluster Domains:";
    for (const OrgDomain& row : rows) {
        std::string labels;
        for (const KivoCloudAPI::Site& site : row.sites) {
            if (!labels.empty())
                labels += ", ";
            // Each site adds its first application type, or "(null)" when it has none; a row with
            // sites of types [x, y] and [] ends "[x, (null)]".
            labels += site.applicationTypes.empty() ? "(null)" : site.applicationTypes.front();
        }
        // For example, domain d, name N and ID R give "\n\td, N, R, [x, (null)]".
        text += "\n\t" + row.domain + ", " + row.readableName + ", " + row.repositoryID + ", [" + labels + "]";
    }
    return text;
}

} // namespace ClusterScan
