/*
 * Builds the "Asset(...)" entries that need a widget or a platform answer: a dialog with the
 * selected node's content address, and two submenus filled from a service call. Each filler gets
 * the node's factory and adds a disabled placeholder. It then runs the call through
 * runInBackground, passing the submenu along, and the result callback swaps the placeholder for
 * one action per result. Actions capture the context by value, so they read the session's state
 * when triggered, not when built.
 */
#include "app/commands/AssetMenu.h"

#include "app/BackgroundWork.h"
#include "app/commands/CommandContext.h"
#include "app/commands/CommandDialogs.h"
#include "app/commands/CommandSupport.h"
#include "cloudapi/Factory.h"
#include "helpers/NodeURI.h"

#include <QAction>
#include <QMenu>

#include <string>
#include <vector>

namespace AssetMenu {

namespace {

// A submenu whose entries need the platform is filled when the answer comes and says so meanwhile: a wait
// that holds input would hold the open menu too, and with it the way to cancel.
QAction* addPending(QMenu* submenu)
{
    // Disabled so it cannot be triggered; the filler's result callback deletes it before adding
    // real entries.
    QAction* pending = submenu->addAction("Loading …");
    pending->setEnabled(false);
    return pending;
}

} // namespace

void getAssetURI(const CommandContext& context, QWidget* parent)
{
    ShowMessageWithCopyButton(parent, "URI: ",
                              "https://repo." + context.domain() + "/CONTENT/v0/" + Commands::selectedNodeID(context));
}

void fillLevelDown(const CommandContext& context, QMenu* submenu)
{
    const auto factory = Commands::nodeFactory(context);
    // Without a factory no placeholder is added and the submenu stays empty.
    if (!factory)
        return;
    // Taken from the selected node, not the session, so the child URIs point at the node's own
    // domain; empty when the node never resolved.
    const std::string domain = context.selectedNode() ? context.selectedNode()->domain : std::string();
    QAction* pending = addPending(submenu);
    runInBackground(
        submenu, [factory, id = Commands::selectedNodeID(context)] { return factory->Search()->GetChildren(id); },
        [context, submenu, pending, domain](const auto& children) {
            delete pending;
            // A failed or undecodable answer leaves the submenu empty, with nothing reported.
            if (!children.ok() || children.exception)
                return;
            for (const KivoCloudAPI::NodeBase& child : children.value) {
                QAction* action = submenu->addAction(QString::fromStdString(child.name));
                const std::string uri = utils::makeURI(domain, child.nodeId);
                QObject::connect(action, &QAction::triggered, submenu, [context, uri] { context.select(uri); });
            }
        });
}

void fillURIs(const CommandContext& context, QMenu* submenu)
{
    const std::string base = "https://repo." + context.domain() + "/CONTENT/v0/";
    const std::string nodeID = Commands::selectedNodeID(context);
    const std::string path = context.selectedNode() ? context.selectedNode()->path : std::string();
    const auto factory = Commands::nodeFactory(context);
    if (!factory)
        return;
    QAction* pending = addPending(submenu);
    runInBackground(
        submenu, [factory, nodeID] { return factory->Repo()->GetNodeInfo(nodeID); },
        [context, submenu, pending, base, nodeID, path](const auto& info) {
            delete pending;
            // The two unversioned addresses appear once any answer arrives, even a failed one; the
            // versioned pair needs decoded info, e.g. version 3 appends "?version=3" to both.
            std::vector<std::string> entries{base + nodeID, base + path};
            if (info.ok() && !info.exception) {
                const std::string version = "?version=" + std::to_string(info.value.version);
                entries.push_back(base + nodeID + version);
                entries.push_back(base + path + version);
            }
            for (const std::string& entry : entries) {
                QAction* action = submenu->addAction(QString::fromStdString(entry));
                // Each entry copies its own text and confirms with a toast.
                QObject::connect(action, &QAction::triggered, submenu, [context, entry] {
                    context.ui().copyToClipboard(entry);
                    context.toast("Copied");
                });
            }
        });
}

} // namespace AssetMenu
