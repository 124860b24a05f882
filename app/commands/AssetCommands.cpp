/*
 * Implements the node commands: selecting a node by ID, URI or the user's repository; reading its
 * locks, info and index source; listing children; opening it in the browser; and creating,
 * deleting, cloning, moving and renaming nodes. Each command reads the selection through
 * CommandContext and Commands, makes its platform calls through a factory inside context.waitFor
 * or context.call, and reports the outcome with report or console. Calls made with Accept::Decoded
 * give an optional result, and an empty one ends the command. Commands that change a node first
 * re-read it through currentNode, so prompts and defaults use the platform's current state.
 */
#include "app/commands/AssetCommands.h"

#include "app/ConsoleMarkup.h"
#include "app/NodeText.h"
#include "app/commands/CommandContext.h"
#include "app/commands/CommandSupport.h"
#include "app/commands/CommandText.h"
#include "cloudapi/FS.h"
#include "cloudapi/Factory.h"
#include "helpers/NodeURI.h"
#include "helpers/QVStrings.h"

namespace AssetCommands {

using Accept = CommandContext::Accept;
using KivoCloudAPI::Factory;

namespace {

// A new name for an existing node is one path part that stays in the node's folder.
bool isSingleName(const std::string& name)
{
    // Example: "a/b" fails on the slash before the contained-name check is reached.
    return name.find('/') == std::string::npos && CommandText::isContainedRemoteName(name);
}

void refuseName(const CommandContext& context, const std::string& name)
{
    // The text is quoted in the message, so blanks at either end stay visible.
    context.report("Not a valid node name: \"" + name + "\"");
}

// The asked text with one pair of quotes removed when OK was pressed on a non-empty answer, else the default.
std::string askOrDefault(const CommandContext& context, const char* title, const char* label,
                         const std::string& defaultText)
{
    // Cancel gives no answer, and an empty answer also falls back, so both keep defaultText.
    const std::optional<std::string> answer = context.ui().askText(title, label, defaultText);
    if (answer && !answer->empty())
        return removeQuotes(*answer);
    return defaultText;
}

} // namespace

void goTo(const CommandContext& context)
{
    const std::optional<std::string> answer = context.ask("Inject Asset", "NodeID or URI:", "");
    // Cancel, or an answer that is empty after unquoting, leaves the selection as it is.
    if (!answer)
        return;
    std::string text = removeQuotes(*answer);
    if (text.empty())
        return;
    // "Get Asset URI..." and "URIs" copy addresses spelled "/CONTENT/v0/"; they name the same node.
    const auto upper = text.find("/CONTENT/v0/");
    // The rewrite happens only when the mixed-case spelling is absent, and only on the first
    // upper-case match; 12 is the length of "/CONTENT/v0/".
    if (upper != std::string::npos && text.find("/Content/v0/") == std::string::npos)
        text.replace(upper, 12, "/Content/v0/");
    // Text that is not already a URI is taken as a node on the current domain.
    const std::string uri = utils::isURI(text) ? text : utils::makeURI(context.domain(), text);
    // The node part goes into request addresses as typed; dot parts would reach other endpoints.
    if (!CommandText::isContainedRemoteName(utils::getURINode(uri))) {
        // The message quotes the text as typed after unquoting, not the URI built from it.
        context.report("Not a valid node ID or path: \"" + text + "\"");
        return;
    }
    context.select(uri);
}

void selectMyOrganization(const CommandContext& context)
{
    const auto factory = context.factory();
    // The current user's info supplies repoid, the node that is then selected.
    const auto user = context.call(
        factory, [](Factory& f) { return f.IAM()->GetCurrentUserInfo(); }, Accept::Decoded);
    if (!user)
        return;
    const std::string& repoID = user->value.repoid;
    // The repository node is read once before it is selected, so a node that cannot be read is
    // never selected.
    if (!context.call(
            factory, [&](Factory& f) { return f.Repo()->GetNodeInfo(repoID); }, Accept::Decoded))
        return;
    context.select(utils::makeURI(context.domain(), repoID));
}

void getLock(const CommandContext& context)
{
    // No factory for the selected node ends the command.
    const auto factory = Commands::nodeFactory(context);
    if (!factory)
        return;
    // The list's own status is not looked at: a failed call reads as no locks.
    const auto locks = context.waitFor(
        [&, id = Commands::selectedNodeID(context)] { return factory->Repo()->GetLocks(id); });
    // Owner lookups run in a single second wait, one request per lock. An owner whose info cannot
    // be read is listed by its raw owner value followed by a comma.
    const std::string text = context.waitFor([&] {
        std::string owners = locks.value.empty() ? "is not locked" : "is locked by:\n";
        const auto search = factory->Search();
        for (const KivoCloudAPI::Lock& lock : locks.value) {
            const auto owner = search->GetUserInfoByOktaID(lock.owner);
            if (owner.ok()) {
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
    context.report(text);
}

void lock(const CommandContext& context)
{
    const std::string nodeID = Commands::selectedNodeID(context);
    const auto factory = Commands::nodeFactory(context);
    if (!factory)
        return;
    const auto result = context.waitFor([&] { return factory->Repo()->Lock(nodeID); });
    // The HTTP code is reported whatever it is, with no check of success.
    context.report("lock " + nodeID + " returned " + std::to_string(result.httpCode));
}

void unlock(const CommandContext& context)
{
    const std::string nodeID = Commands::selectedNodeID(context);
    const auto factory = Commands::nodeFactory(context);
    if (!factory)
        return;
    const auto result = context.waitFor([&] { return factory->Repo()->Unlock(nodeID); });
    context.report("unlock " + nodeID + " returned " + std::to_string(result.httpCode));
}

void openNodeInBrowser(const CommandContext& context, const std::string& urlTemplate)
{
    // The node's own platform: its token service makes the hop, so the address must be on that same domain (the
    // current one while nothing is resolved).
    const std::string domain = context.selectedNode() ? context.selectedNode()->domain : context.domain();
    const auto factory = context.factoryFor(domain);
    if (!factory)
        return;
    const std::string url = QV::replaceAll(QV::replaceAll(urlTemplate, "__DOMAIN__", domain), "__NODEID__",
                                           Commands::selectedNodeID(context));
    const auto hop = context.waitFor([&] { return factory->TokenAPI()->GenerateHop(url, url, true); });
    // When the hop fails, the plain address opens instead, without sign-in.
    context.openLink(hop.ok() ? hop.value : url);
}

void revealInBrowser(const CommandContext& context)
{
    openNodeInBrowser(context, "https://orra.__DOMAIN__/jobs?pathid=__NODEID__");
}

void viewOnline(const CommandContext& context)
{
    openNodeInBrowser(context, "https://view.__DOMAIN__/viewer.html?documentUrl=__NODEID__");
}

void getNodeInfo(const CommandContext& context)
{
    const auto factory = Commands::nodeFactory(context);
    if (!factory)
        return;
    const auto info = context.waitFor(
        [&, id = Commands::selectedNodeID(context)] { return factory->Repo()->GetNodeInfo(id); });
    context.report(nodeInfoText(info.value));
}

void getNodeFullSource(const CommandContext& context)
{
    const std::string nodeID = Commands::selectedNodeID(context);
    const auto result = context.call(
        Commands::nodeFactory(context), [&](Factory& f) { return f.Search()->GetNodeByID(nodeID); }, Accept::Decoded);
    if (!result)
        return;
    // A successful search can still return no document; that case is reported rather than
    // dereferenced.
    if (!result->value) {
        context.report("Node Full Source: the search index holds no node " + nodeID);
        return;
    }
    // Index documents may carry text that is not valid UTF-8; show it rather than throw.
    context.report(result->value->source.dump(4, ' ', false, nlohmann::json::error_handler_t::replace));
}

void levelUp(const CommandContext& context)
{
    const auto info = context.call(
        Commands::nodeFactory(context),
        [id = Commands::selectedNodeID(context)](Factory& f) { return f.Repo()->GetNodeInfo(id); }, Accept::Decoded);
    if (!info)
        return;
    // Only a node of type Root with no parent counts as the top.
    if (info->value.nodeType == "Root" && info->value.parentId.empty()) {
        context.report("You're at root already!");
        return;
    }
    // The fresh info only decides the root case; the parent ID comes from the selected node's own
    // record.
    if (context.selectedNode())
        context.select(utils::makeURI(context.selectedNode()->domain, context.selectedNode()->parentId));
}

void listChildren(const CommandContext& context)
{
    const auto children = context.call(
        Commands::nodeFactory(context),
        [id = Commands::selectedNodeID(context)](Factory& f) { return f.Search()->GetChildren(id); }, Accept::Decoded);
    // A failed call prints nothing to the console.
    if (children)
        context.console(NodeBasesToString(children->value));
}

void listRecursive(const CommandContext& context)
{
    // With nothing selected, the path is empty and the search is made with it as it is.
    const std::string path = context.selectedNode() ? context.selectedNode()->path : std::string();
    const auto nodes = context.call(
        Commands::nodeFactory(context),
        [&](Factory& f) { return f.Search()->LSRecursive(path, {}, 0, 512, {}, nullptr); }, Accept::Decoded);
    if (!nodes)
        return;
    std::string text = "Children: ";
    for (size_t i = 0; i < nodes->value.size(); ++i) {
        const std::string& nodePath = nodes->value[i].path;
        // Entries are numbered from 0 in the order returned, each path shown as a console link.
        text += "\n\t#" + std::to_string(i) + " " + consoleLink(nodePath) + " ";
    }
    text += "\n";
    context.console(text);
}

void createSubFolder(const CommandContext& context)
{
    const std::optional<Node> node = Commands::requireNode(context, "Create Sub Folder");
    if (!node)
        return;
    const std::optional<std::string> name = context.ask("Create Sub Folder", "Folder Name:", "");
    if (!name)
        return;
    // Only the contained-name check applies here, without the slash test of isSingleName.
    if (!CommandText::isContainedRemoteName(*name)) {
        refuseName(context, *name);
        return;
    }
    // The service takes escaped paths; the node's own path comes unescaped.
    const std::string path = KivoCloudAPI::EscapedPath(node->path) + "/" + KivoCloudAPI::EscapedPath(*name);
    if (!context.call(
            Commands::nodeFactory(context), [&](Factory& f) { return f.Repo()->CreateFolder(path); }, Accept::Decoded))
        return;
    // The report shows the escaped path as it was sent.
    context.report(QV::strprintf("Subfolder created: %s", path.c_str()));
}

namespace {

// The selected node as the platform has it now, for commands that change it; nothing when it is not resolved or
// its info cannot be read (the reason is shown).
struct CurrentNode {
    std::string id;
    std::shared_ptr<KivoCloudAPI::Factory> factory;
    KivoCloudAPI::APIRet<KivoCloudAPI::NodeInfo> info;
};

// Needs a resolved node first. Its info is read again through the node's own factory, so the
// names, paths and parent IDs shown next are the platform's current ones.
std::optional<CurrentNode> currentNode(const CommandContext& context, const char* command)
{
    if (!Commands::requireNode(context, command))
        return std::nullopt;
    const std::string id = Commands::selectedNodeID(context);
    const auto factory = Commands::nodeFactory(context);
    auto info = context.call(
        factory, [&](Factory& f) { return f.Repo()->GetNodeInfo(id); }, Accept::Decoded);
    if (!info)
        return std::nullopt;
    // The info is moved in; the factory pointer is shared with the caller.
    return CurrentNode{id, factory, std::move(*info)};
}

} // namespace

void deleteNode(const CommandContext& context)
{
    const auto current = currentNode(context, "Delete Node");
    if (!current)
        return;
    const std::string& nodeID = current->id;
    const auto& factory = current->factory;
    const auto& info = current->info;
    // The prompt shows name, path and ID so the user sees exactly which node goes.
    if (!context.ui().confirm("deleteNodeQuestion", "Sure you want to delete following node?\n\t" + info.value.name +
                                                        "\n\t" + info.value.path + "\n\t" + info.value.id))
        return;
    // The node's own domain: the same node ID may name another node on the current domain.
    const bool ok = context.waitFor([&] { return KivoCloudAPI::FS(factory).rm(nodeID); });
    // YES or NO is whatever rm returned.
    context.report(QV::strprintf("Deleted node: %s %s", nodeID.c_str(), ok ? "YES" : "NO"));
}

void cloneNode(const CommandContext& context)
{
    const auto current = currentNode(context, "Clone");
    if (!current)
        return;
    const std::string& nodeID = current->id;
    const auto& factory = current->factory;
    const auto& info = current->info;
    const std::string defaultName = CommandText::copyName(info.value.name);
    // A cancelled prompt also goes on, under the default name.
    const std::string name = context.ask("Copy Node", "New Node Name:", defaultName).value_or(defaultName);
    if (!isSingleName(name)) {
        refuseName(context, name);
        return;
    }
    const auto copy = context.call(
        factory, [&](Factory& f) { return f.Repo()->CopyNode(nodeID, info.value.parentId, name); }, Accept::Decoded);
    if (!copy)
        return;
    const std::string created = QV::strprintf("id: %s\npath: %s\nname: %s\n", copy->value.id.c_str(),
                                              copy->value.path.c_str(), copy->value.name.c_str());
    context.report(QV::strprintf("Created node: %s", created.c_str()));
}

void moveNode(const CommandContext& context)
{
    const auto current = currentNode(context, "Move");
    if (!current)
        return;
    const std::string& nodeID = current->id;
    const auto& factory = current->factory;
    const auto& info = current->info;
    // Cancel or an empty answer keeps the current parent ID as the target.
    const std::string target = askOrDefault(context, "Move Node", "New parent Node: ", info.value.parentId);
    const auto moved = context.call(
        factory, [&](Factory& f) { return f.Repo()->MoveNode(nodeID, target); }, Accept::Decoded);
    if (moved)
        context.report(QV::strprintf("Moved node: %s", moved->value.c_str()));
}

void renameNode(const CommandContext& context)
{
    const auto current = currentNode(context, "Rename");
    if (!current)
        return;
    const std::string& nodeID = current->id;
    const auto& factory = current->factory;
    const auto& info = current->info;
    // Cancel or an empty answer keeps the current name, which still passes the check and is sent.
    const std::string name = askOrDefault(context, "Rename Node", "New name: ", info.value.name);
    if (!isSingleName(name)) {
        refuseName(context, name);
        return;
    }
    const auto renamed = context.call(
        factory, [&](Factory& f) { return f.Repo()->RenameNode(nodeID, name); }, Accept::Decoded);
    if (renamed)
        context.report(QV::strprintf("Renamed node: %s", renamed->value.c_str()));
}

} // namespace AssetCommands
