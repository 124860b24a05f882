#include "app/commands/AssetCommands.h"

#include "app/BackgroundWork.h"
#include "app/ConsoleMarkup.h"
#include "app/HomeWindow.h"
#include "app/NodeText.h"
#include "app/ShowError.h"
#include "app/ToastMessage.h"
#include "app/commands/CommandRunner.h"
#include "app/commands/CommandSupport.h"
#include "app/commands/MenuDialogs.h"
#include "cloudapi/FS.h"
#include "cloudapi/Factory.h"
#include "helpers/NodeURI.h"
#include "helpers/QVFiles.h"
#include "helpers/QVStrings.h"

#include <QAction>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>

using Commands::report;

namespace AssetCommands {

namespace {

template <typename T>
bool succeeded(const KivoCloudAPI::APIRet<T>& result)
{
    return result.httpCode == 200 && !result.exception;
}

// A new name for an existing node is one path part that stays in the node's folder.
bool isSingleName(const std::string& name)
{
    return name.find('/') == std::string::npos && Commands::isContainedRemoteName(name);
}

void refuseName(HomeWindow& window, const std::string& name)
{
    report(window, "Not a valid node name: \"" + name + "\"");
}

// The asked text with one pair of quotes removed when OK was pressed on a non-empty answer, else the default.
std::string askOrDefault(HomeWindow& window, const char* title, const char* label, const std::string& defaultText)
{
    bool ok = false;
    const std::string answer = QInputDialog::getText(&window, title, label, QLineEdit::Normal,
                                                     QString::fromStdString(defaultText), &ok)
                                   .toStdString();
    if (ok && !answer.empty())
        return removeQuotes(answer);
    return defaultText;
}

// A submenu whose entries need the platform is filled when the answer comes and says so meanwhile: a wait
// that holds input would hold the open menu too, and with it the way to cancel.
QAction* addPending(QMenu* submenu)
{
    QAction* pending = submenu->addAction("Loading …");
    pending->setEnabled(false);
    return pending;
}

} // namespace

void goTo(HomeWindow& window)
{
    const std::optional<std::string> answer = Commands::ask(window, "Inject Asset", "NodeID or URI:", "");
    if (!answer)
        return;
    std::string text = removeQuotes(*answer);
    if (text.empty())
        return;
    // "Get Asset URI..." and "URIs" copy addresses spelled "/CONTENT/v0/"; they name the same node.
    const auto upper = text.find("/CONTENT/v0/");
    if (upper != std::string::npos && text.find("/Content/v0/") == std::string::npos)
        text.replace(upper, 12, "/Content/v0/");
    const std::string uri = utils::isURI(text) ? text : utils::makeURI(window.mDomain, text);
    // The node part goes into request addresses as typed; dot parts would reach other endpoints.
    if (!Commands::isContainedRemoteName(utils::getURINode(uri))) {
        report(window, "Not a valid node ID or path: \"" + text + "\"");
        return;
    }
    window.setSelectedAsset(uri);
}

void selectMyOrganization(HomeWindow& window)
{
    const auto factory = window.factory();
    const auto user = Commands::waitFor(window, [&] { return factory->IAM()->GetCurrentUserInfo(); });
    if (!succeeded(user)) {
        showError(user);
        return;
    }
    const auto node = Commands::waitFor(window, [&] { return factory->Repo()->GetNodeInfo(user.value.repoid); });
    if (!succeeded(node)) {
        showError(node);
        return;
    }
    window.setSelectedAsset(utils::makeURI(window.mDomain, user.value.repoid));
}

void getLock(HomeWindow& window)
{
    const auto factory = Commands::nodeFactory(window);
    if (!factory)
        return;
    // The list's own status is not looked at: a failed call reads as no locks.
    const auto locks = Commands::waitFor(window, [&, id = Commands::selectedNodeID(window)] {
        return factory->Repo()->GetLocks(id);
    });
    const std::string text = Commands::waitFor(window, [&] {
        std::string owners = locks.value.empty() ? "is not locked" : "is locked by:\n";
        const auto search = factory->Search();
        for (const KivoCloudAPI::Lock& lock : locks.value) {
            const auto owner = search->GetUserInfoByOktaID(lock.owner);
            if (owner.httpCode == 200) {
                const KivoCloudAPI::OktaIDUserInfo& user = owner.value;
                owners += "\tuserid: " + user.userid + "\n" + "\temail: " + user.email + "\n" +
                          "\tsurName: " + user.surName + "\n" + "\tfirstName: " + user.firstName + "\n" +
                          "\tdisplayname: " + user.displayName + "\n";
            } else {
                owners += lock.owner + ",\n";
            }
        }
        return owners;
    });
    report(window, text);
}

void lock(HomeWindow& window)
{
    const std::string nodeID = Commands::selectedNodeID(window);
    const auto factory = Commands::nodeFactory(window);
    if (!factory)
        return;
    const auto result = Commands::waitFor(window, [&] { return factory->Repo()->Lock(nodeID); });
    report(window, "lock " + nodeID + " returned " + std::to_string(result.httpCode));
}

void unlock(HomeWindow& window)
{
    const std::string nodeID = Commands::selectedNodeID(window);
    const auto factory = Commands::nodeFactory(window);
    if (!factory)
        return;
    const auto result = Commands::waitFor(window, [&] { return factory->Repo()->Unlock(nodeID); });
    report(window, "unlock " + nodeID + " returned " + std::to_string(result.httpCode));
}

void getAssetURI(HomeWindow& window)
{
    ShowMessageWithCopyButton(&window, "URI: ",
                              "https://repo." + window.mDomain + "/CONTENT/v0/" + Commands::selectedNodeID(window));
}

void openNodeInBrowser(HomeWindow& window, const std::string& urlTemplate)
{
    // The node's own platform: its token service makes the hop, so the address must be on that same domain (the
    // current one while nothing is resolved).
    const std::string domain = window.mSelectedNode ? window.mSelectedNode->domain : window.mDomain;
    const auto factory = window.makeFactoryForDomain(domain);
    if (!factory)
        return;
    const std::string url = QV::replaceAll(QV::replaceAll(urlTemplate, "__DOMAIN__", domain), "__NODEID__",
                                           Commands::selectedNodeID(window));
    const auto hop = Commands::waitFor(window, [&] { return factory->TokenAPI()->GenerateHop(url, url, true); });
    Commands::openLink(hop.httpCode == 200 ? hop.value : url);
}

void revealInBrowser(HomeWindow& window)
{
    openNodeInBrowser(window, "https://orra.__DOMAIN__/jobs?pathid=__NODEID__");
}

void viewOnline(HomeWindow& window)
{
    openNodeInBrowser(window, "https://view.__DOMAIN__/viewer.html?documentUrl=__NODEID__");
}

void getNodeInfo(HomeWindow& window)
{
    const auto factory = Commands::nodeFactory(window);
    if (!factory)
        return;
    const auto info = Commands::waitFor(window, [&, id = Commands::selectedNodeID(window)] {
        return factory->Repo()->GetNodeInfo(id);
    });
    report(window, Commands::nodeInfoText(info.value));
}

void getNodeFullSource(HomeWindow& window)
{
    const std::string nodeID = Commands::selectedNodeID(window);
    const auto factory = Commands::nodeFactory(window);
    if (!factory)
        return;
    const auto result = Commands::waitFor(window, [&] { return factory->Search()->GetNodeByID(nodeID); });
    if (!succeeded(result)) {
        showError(result);
        return;
    }
    if (!result.value) {
        report(window, "Node Full Source: the search index holds no node " + nodeID);
        return;
    }
    // Index documents may carry text that is not valid UTF-8; show it rather than throw.
    report(window, result.value->source.dump(4, ' ', false, nlohmann::json::error_handler_t::replace));
}

void levelUp(HomeWindow& window)
{
    const auto factory = Commands::nodeFactory(window);
    if (!factory)
        return;
    const auto info = Commands::waitFor(window, [&, id = Commands::selectedNodeID(window)] {
        return factory->Repo()->GetNodeInfo(id);
    });
    if (!succeeded(info)) {
        showError(info);
        return;
    }
    if (info.value.nodeType == "Root" && info.value.parentId.empty()) {
        report(window, "You're at root already!");
        return;
    }
    if (window.mSelectedNode)
        window.setSelectedAsset(utils::makeURI(window.mSelectedNode->domain, window.mSelectedNode->parentId));
}

void fillLevelDown(HomeWindow& window, QMenu* submenu)
{
    const auto factory = Commands::nodeFactory(window);
    if (!factory)
        return;
    const std::string domain = window.mSelectedNode ? window.mSelectedNode->domain : std::string();
    QAction* pending = addPending(submenu);
    runInBackground(
        submenu, [factory, id = Commands::selectedNodeID(window)] { return factory->Search()->GetChildren(id); },
        [&window, submenu, pending, domain](const auto& children) {
            delete pending;
            if (!succeeded(children))
                return;
            for (const KivoCloudAPI::NodeBase& child : children.value) {
                QAction* action = submenu->addAction(QString::fromStdString(child.name));
                const std::string uri = utils::makeURI(domain, child.nodeId);
                QObject::connect(action, &QAction::triggered, &window,
                                 [&window, uri] { window.setSelectedAsset(uri); });
            }
        });
}

void listChildren(HomeWindow& window)
{
    const auto factory = Commands::nodeFactory(window);
    if (!factory)
        return;
    const auto children = Commands::waitFor(window, [&, id = Commands::selectedNodeID(window)] {
        return factory->Search()->GetChildren(id);
    });
    if (!succeeded(children)) {
        showError(children);
        return;
    }
    window.appendToConsole(NodeBasesToString(children.value));
}

void listRecursive(HomeWindow& window)
{
    const std::string path = window.mSelectedNode ? window.mSelectedNode->path : std::string();
    const auto factory = Commands::nodeFactory(window);
    if (!factory)
        return;
    const auto nodes = Commands::waitFor(window,
                                         [&] { return factory->Search()->LSRecursive(path, {}, 0, 512, {}, nullptr); });
    if (!succeeded(nodes)) {
        showError(nodes);
        return;
    }
    std::string text = "Children: ";
    for (size_t i = 0; i < nodes.value.size(); ++i) {
        const std::string& nodePath = nodes.value[i].path;
        text += "\n\t#" + std::to_string(i) + " " + consoleLink(nodePath) + " ";
    }
    text += "\n";
    window.appendToConsole(text);
}

void createSubFolder(HomeWindow& window)
{
    const std::optional<Node> node = Commands::requireNode(window, "Create Sub Folder");
    if (!node)
        return;
    const std::optional<std::string> name = Commands::ask(window, "Create Sub Folder", "Folder Name:", "");
    if (!name)
        return;
    if (!Commands::isContainedRemoteName(*name)) {
        refuseName(window, *name);
        return;
    }
    const auto factory = Commands::nodeFactory(window);
    if (!factory)
        return;
    // The service takes escaped paths; the node's own path comes unescaped.
    const std::string path = KivoCloudAPI::EscapedPath(node->path) + "/" + KivoCloudAPI::EscapedPath(*name);
    const auto created = Commands::waitFor(window, [&] { return factory->Repo()->CreateFolder(path); });
    if (!succeeded(created)) {
        showError(created);
        return;
    }
    report(window, QV::strprintf("Subfolder created: %s", path.c_str()));
}

void fillURIs(HomeWindow& window, QMenu* submenu)
{
    const std::string base = "https://repo." + window.mDomain + "/CONTENT/v0/";
    const std::string nodeID = Commands::selectedNodeID(window);
    const std::string path = window.mSelectedNode ? window.mSelectedNode->path : std::string();
    const auto factory = Commands::nodeFactory(window);
    if (!factory)
        return;
    QAction* pending = addPending(submenu);
    runInBackground(
        submenu, [factory, nodeID] { return factory->Repo()->GetNodeInfo(nodeID); },
        [&window, submenu, pending, base, nodeID, path](const auto& info) {
            delete pending;
            std::vector<std::string> entries{base + nodeID, base + path};
            if (succeeded(info)) {
                const std::string version = "?version=" + std::to_string(info.value.version);
                entries.push_back(base + nodeID + version);
                entries.push_back(base + path + version);
            }
            for (const std::string& entry : entries) {
                QAction* action = submenu->addAction(QString::fromStdString(entry));
                QObject::connect(action, &QAction::triggered, &window, [&window, entry] {
                    CopyToClipboard(entry);
                    ToastMessage::show(&window, "Copied");
                });
            }
        });
}

void deleteNode(HomeWindow& window)
{
    if (!Commands::requireNode(window, "Delete Node"))
        return;
    const std::string nodeID = Commands::selectedNodeID(window);
    const auto factory = Commands::nodeFactory(window);
    if (!factory)
        return;
    const auto info = Commands::waitFor(window, [&] { return factory->Repo()->GetNodeInfo(nodeID); });
    if (!succeeded(info)) {
        showError(info);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString(),
                    QString::fromStdString("Sure you want to delete following node?\n\t" + info.value.name + "\n\t" +
                                           info.value.path + "\n\t" + info.value.id),
                    QMessageBox::Yes | QMessageBox::No, &window);
    box.setObjectName("deleteNodeQuestion");
    box.setTextFormat(Qt::PlainText);
    if (box.exec() != QMessageBox::Yes)
        return;
    // The node's own domain: the same node ID may name another node on the current domain.
    const bool ok = Commands::waitFor(window, [&] { return KivoCloudAPI::FS(factory).rm(nodeID); });
    report(window, QV::strprintf("Deleted node: %s %s", nodeID.c_str(), ok ? "YES" : "NO"));
}

std::string copyName(const std::string& name)
{
    return QV::stemOf(name) + "_copy" + QV::extensionOf(name);
}

void cloneNode(HomeWindow& window)
{
    if (!Commands::requireNode(window, "Clone"))
        return;
    const std::string nodeID = Commands::selectedNodeID(window);
    const auto factory = Commands::nodeFactory(window);
    if (!factory)
        return;
    const auto info = Commands::waitFor(window, [&] { return factory->Repo()->GetNodeInfo(nodeID); });
    if (!succeeded(info)) {
        showError(info);
        return;
    }
    const std::string defaultName = copyName(info.value.name);
    const std::string name = Commands::ask(window, "Copy Node", "New Node Name:", defaultName).value_or(defaultName);
    if (!isSingleName(name)) {
        refuseName(window, name);
        return;
    }
    const auto copy = Commands::waitFor(window,
                                        [&] { return factory->Repo()->CopyNode(nodeID, info.value.parentId, name); });
    if (!succeeded(copy)) {
        showError(copy);
        return;
    }
    const std::string created = QV::strprintf("id: %s\npath: %s\nname: %s\n", copy.value.id.c_str(),
                                              copy.value.path.c_str(), copy.value.name.c_str());
    report(window, QV::strprintf("Created node: %s", created.c_str()));
}

void moveNode(HomeWindow& window)
{
    if (!Commands::requireNode(window, "Move"))
        return;
    const std::string nodeID = Commands::selectedNodeID(window);
    const auto factory = Commands::nodeFactory(window);
    if (!factory)
        return;
    const auto info = Commands::waitFor(window, [&] { return factory->Repo()->GetNodeInfo(nodeID); });
    if (!succeeded(info)) {
        showError(info);
        return;
    }
    const std::string target = askOrDefault(window, "Move Node", "New parent Node: ", info.value.parentId);
    const auto moved = Commands::waitFor(window, [&] { return factory->Repo()->MoveNode(nodeID, target); });
    if (!succeeded(moved)) {
        showError(moved);
        return;
    }
    report(window, QV::strprintf("Moved node: %s", moved.value.c_str()));
}

void renameNode(HomeWindow& window)
{
    if (!Commands::requireNode(window, "Rename"))
        return;
    const std::string nodeID = Commands::selectedNodeID(window);
    const auto factory = Commands::nodeFactory(window);
    if (!factory)
        return;
    const auto info = Commands::waitFor(window, [&] { return factory->Repo()->GetNodeInfo(nodeID); });
    if (!succeeded(info)) {
        showError(info);
        return;
    }
    const std::string name = askOrDefault(window, "Rename Node", "New name: ", info.value.name);
    if (!isSingleName(name)) {
        refuseName(window, name);
        return;
    }
    const auto renamed = Commands::waitFor(window, [&] { return factory->Repo()->RenameNode(nodeID, name); });
    if (!succeeded(renamed)) {
        showError(renamed);
        return;
    }
    report(window, QV::strprintf("Renamed node: %s", renamed.value.c_str()));
}

} // namespace AssetCommands
