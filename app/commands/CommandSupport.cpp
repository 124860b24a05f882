/*
 * Shared helpers for commands: picking the factory of the selected asset's domain, checking and
 * setting the selection, choosing a job-server repository, and building hop links. Each goes
 * through the CommandContext, which supplies factories per domain, runs requests through call or
 * waitFor, and reports errors. selectAsset and workingRepository write into the session model, so
 * later commands see the new selection, the resolved node and the cached repository.
 */
#include "app/commands/CommandSupport.h"

#include "app/ConsoleMarkup.h"
#include "app/NodeText.h"
#include "app/Repository.h"
#include "app/SessionModel.h"
#include "app/commands/CommandContext.h"
#include "cloudapi/Factory.h"
#include "helpers/NodeURI.h"
#include "sso/TokenStorage.h"

#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

namespace Commands {

namespace {

// What the desktop's browser is given to open (the web engine's own test): an http(s) address with a host.
bool isWebAddress(const std::string& text)
{
    const QUrl url(QString::fromStdString(text));
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace

std::shared_ptr<KivoCloudAPI::Factory> nodeFactory(const CommandContext& context)
{
    // With no selected asset an empty URI is used rather than failing here; a null factory is left
    // for the caller to handle.
    return context.factoryFor(utils::getURIPlatformDomain(context.selectedAsset().value_or(std::string())));
}

std::string selectedNodeID(const CommandContext& context)
{
    // selectedNode is called twice: once to test for a node and once to read its ID.
    return context.selectedNode() ? context.selectedNode()->id : std::string();
}

std::optional<Node> requireNode(const CommandContext& context, const std::string& command)
{
    const std::optional<Node>& node = context.selectedNode();
    // A node counts as resolved only with both an ID and a path; a node present with either empty
    // is refused like a missing one.
    if (node && !node->id.empty() && !node->path.empty())
        return node;
    context.report(command + ": the selected asset was never resolved by the repository service, nothing was sent");
    return std::nullopt;
}

void selectAsset(const CommandContext& context, const std::string& uri)
{
    const std::string domain = utils::getURIPlatformDomain(uri);
    const auto factory = context.factoryFor(domain);
    // Not kept either: the node commands would otherwise act on it.
    if (!factory)
        return;
    // Stored before the lookup, so a failed GetNodeInfo still leaves this URI as the selected
    // asset.
    context.session().setSelectedAsset(uri);
    const std::string nodeID = utils::getURINode(uri);

    const auto info = context.call(factory, [&](KivoCloudAPI::Factory& f) { return f.Repo()->GetNodeInfo(nodeID); });
    if (!info)
        return;
    const KivoCloudAPI::NodeInfo& node = info->value;
    // The resolved node keeps the original URI and the domain derived from it next to the
    // repository's answer.
    context.session().setSelectedNode(Node{uri, node.name, node.id, node.path, node.nodeType, domain, node.parentId});
    context.toast("Selected asset:\n\t" + node.id);

    std::string text = "\n\tNode ID: " + consoleLink(node.id) + "\n\tNode Path: " + consoleLink(node.path);
    // The parent lookup is skipped only for a node typed "Root" that has no parent ID; any other
    // combination still asks the repository.
    if (!node.parentId.empty() || node.nodeType != "Root") {
        const auto parent = context.waitFor([&] { return factory->Repo()->GetNodeInfo(node.parentId); });
        // A failed parent lookup is shown as an error, but the node summary is still printed
        // without the Go Up line.
        if (parent.ok() && !parent.exception)
            text += "\n\tGo Up: " + consoleText(parent.value.name) + " " + consoleLink(node.parentId);
        else
            context.showError(parent);
    }
    text += "\n";
    context.console(text);

    // Children are listed only on success; a failure here adds nothing to the console.
    const auto children = context.waitFor([&] { return factory->Search()->GetChildren(node.id); });
    if (children.ok())
        context.console(NodeBasesToString(children.value));
}

std::shared_ptr<Repository> workingRepository(const CommandContext& context)
{
    SessionModel& session = context.session();
    // A reference into the session, so assigning `working` below caches the repository for every
    // later call.
    std::shared_ptr<Repository>& working = session.workingRepository();
    if (working)
        return working;

    const auto client = session.factory();
    // Kept by the repository for the requests it makes later; the session and the interface outlive it.
    const Repository::Wait wait = [context](const std::function<void()>& requests) { context.runWaiting(requests); };
    const Repository::Report report = [context](const std::string& text) { context.report(text); };
    const std::string saved = session.workingRepositoryPreference(session.domain());
    // The saved preference is tried first; a repository that is not valid falls through to the
    // list of sites.
    if (!saved.empty()) {
        auto repository = std::make_shared<Repository>(client, saved, wait, report);
        if (repository->isValid()) {
            working = repository;
            return working;
        }
    }

    // If the sites query fails, `working` is returned still null.
    const auto sites = context.call(client, [](KivoCloudAPI::Factory& f) { return f.Search()->GetSites({"orra"}); });
    if (!sites)
        return working;

    std::vector<std::pair<std::string, std::shared_ptr<Repository>>> choices;
    for (const KivoCloudAPI::Site& site : sites->value) {
        auto repository = std::make_shared<Repository>(client, site.repositoryID, wait, report);
        std::string description = repository->readableName() + ", " + repository->companyCode() + ", " +
                                  repository->repoID();
        choices.emplace_back(std::move(description), std::move(repository));
    }
    std::vector<std::string> descriptions;
    for (const auto& choice : choices)
        descriptions.push_back(choice.first);
    // Identical descriptions are merged in the list the user sees; find_if then takes the first
    // site with the chosen description.
    std::sort(descriptions.begin(), descriptions.end());
    descriptions.erase(std::unique(descriptions.begin(), descriptions.end()), descriptions.end());

    const std::optional<std::string> chosen = context.ui().choose("Select your Repository",
                                                                  "Repository:", descriptions);
    if (!chosen)
        return working;
    const auto match = std::find_if(choices.begin(), choices.end(),
                                    [&chosen](const auto& choice) { return choice.first == *chosen; });
    if (match == choices.end())
        return working;
    working = match->second;
    // Saved per domain, so the next call on this domain restores this repository without asking.
    session.setWorkingRepositoryPreference(working->repoID(), session.domain());
    return working;
}

std::string hopTo(const CommandContext& context, const std::string& url)
{
    // Hop links are only asked for once the user has a production sign-in.
    const std::optional<std::string> productionToken = SSO::TokenStorage(defaultDomains().front()).GetToken();
    if (productionToken) {
        const auto client = context.factory();
        const auto hop = context.waitFor([&] { return client->TokenAPI()->GenerateHop(url, url, true); });
        // A failed request, an exception or an answer that is not an http(s) address with a host
        // all fall back to the plain url.
        if (hop.ok() && !hop.exception && isWebAddress(hop.value))
            return hop.value;
    }
    return url;
}

} // namespace Commands
