#include "app/HomeWindow.h"

#include "app/ConsoleMarkup.h"
#include "app/MessageFunction.h"
#include "app/NodeText.h"
#include "app/Repository.h"
#include "app/ShowError.h"
#include "app/ToastMessage.h"
#include "app/commands/CommandRunner.h"
#include "DurUDOr/ExternalLinks.h"
#include "cloudapi/Factory.h"
#include "helpers/NodeURI.h"
#include "sso/TokenStorage.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QStringList>
#include <QUrl>

#include <algorithm>

// The selected asset and the working repository of the home window.

void HomeWindow::setSelectedAsset(const std::string& uri)
{
    const std::string domain = utils::getURIPlatformDomain(uri);
    const auto factory = makeFactoryForDomain(domain);
    // Not kept either: the node commands would otherwise act on it.
    if (!factory)
        return;
    mSession->setSelectedAsset(uri);
    const std::string nodeID = utils::getURINode(uri);

    const auto info = Commands::waitFor(*this, [&] { return factory->Repo()->GetNodeInfo(nodeID); });
    if (info.httpCode != 200) {
        showError(info);
        return;
    }
    const KivoCloudAPI::NodeInfo& node = info.value;
    mSession->setSelectedNode(Node{uri, node.name, node.id, node.path, node.nodeType, domain, node.parentId});
    ToastMessage::show(this, "Selected asset:\n\t" + node.id);

    std::string text = "\n\tNode ID: " + consoleLink(node.id) + "\n\tNode Path: " + consoleLink(node.path);
    if (!node.parentId.empty() || node.nodeType != "Root") {
        const auto parent = Commands::waitFor(*this, [&] { return factory->Repo()->GetNodeInfo(node.parentId); });
        if (parent.httpCode == 200 && !parent.exception)
            text += "\n\tGo Up: " + consoleText(parent.value.name) + " " + consoleLink(node.parentId);
        else
            showError(parent);
    }
    text += "\n";
    appendToConsole(text);

    const auto children = Commands::waitFor(*this, [&] { return factory->Search()->GetChildren(node.id); });
    if (children.httpCode == 200)
        appendToConsole(NodeBasesToString(children.value));
}

bool HomeWindow::hasSelectedAsset() const
{
    return mSession->selectedAsset().has_value();
}

void HomeWindow::flushSelectedAsset()
{
    mSession->clearSelection();
}

std::shared_ptr<Repository>& HomeWindow::orraRepo()
{
    std::shared_ptr<Repository>& working = mSession->workingRepository();
    if (working)
        return working;

    const auto client = factory();
    const Repository::Wait wait = [this](const std::function<void()>& requests) {
        Commands::runWaiting(*this, requests);
    };
    const std::string saved = getWorkingRepositoryPrefs(mSession->domain());
    if (!saved.empty()) {
        auto repository = std::make_shared<Repository>(client, saved, wait);
        if (repository->isValid()) {
            working = repository;
            return working;
        }
    }

    const auto sites = Commands::waitFor(*this, [&] { return client->Search()->GetSites({"orra"}); });
    if (sites.httpCode != 200) {
        showMessage(KivoCloudAPI::ToErrorMessage(sites));
        return working;
    }

    std::vector<std::pair<std::string, std::shared_ptr<Repository>>> choices;
    for (const KivoCloudAPI::Site& site : sites.value) {
        auto repository = std::make_shared<Repository>(client, site.repositoryID, wait);
        std::string description = repository->readableName() + ", " + repository->companyCode() + ", " +
                                  repository->repoID();
        choices.emplace_back(std::move(description), std::move(repository));
    }
    std::vector<std::string> descriptions;
    for (const auto& choice : choices)
        descriptions.push_back(choice.first);
    std::sort(descriptions.begin(), descriptions.end());
    descriptions.erase(std::unique(descriptions.begin(), descriptions.end()), descriptions.end());

    QStringList items;
    for (const std::string& description : descriptions)
        items << QString::fromStdString(description);
    bool ok = false;
    const QString chosen = QInputDialog::getItem(nullptr, "Select your Repository", "Repository:", items, 0, false,
                                                 &ok);
    if (!ok)
        return working;

    const std::string chosenText = chosen.toStdString();
    const auto match = std::find_if(choices.begin(), choices.end(),
                                    [&chosenText](const auto& choice) { return choice.first == chosenText; });
    if (match == choices.end())
        return working;
    working = match->second;
    setWorkingRepositoryPrefs(working->repoID(), mSession->domain());
    return working;
}

std::optional<std::string> HomeWindow::orraRepoID()
{
    const auto& repository = orraRepo();
    return repository ? std::optional<std::string>(repository->repoID()) : std::nullopt;
}

std::optional<std::string> HomeWindow::orraRepoNodeID()
{
    const auto& repository = orraRepo();
    return repository ? std::optional<std::string>(repository->nodeID()) : std::nullopt;
}

std::optional<std::string> HomeWindow::userInputNodePath(const std::string& title, const std::string& label,
                                                         const std::string& defaultText)
{
    bool ok = false;
    const QString text = QInputDialog::getText(this, QString::fromStdString(title), QString::fromStdString(label),
                                               QLineEdit::Normal, QString::fromStdString(defaultText), &ok);
    if (!ok)
        return std::nullopt;
    return removeQuotes(text.toStdString());
}

std::string HomeWindow::hopTo(const std::string& url)
{
    // Hop links are only asked for once the user has a production sign-in.
    const std::optional<std::string> productionToken = SSO::TokenStorage(defaultDomains().front()).GetToken();
    if (productionToken) {
        const auto client = factory();
        const auto hop = Commands::waitFor(*this, [&] { return client->TokenAPI()->GenerateHop(url, url, true); });
        if (hop.httpCode == 200 && !hop.exception && DurUDOr::IsWebAddress(QUrl(QString::fromStdString(hop.value))))
            return hop.value;
    }
    return url;
}
