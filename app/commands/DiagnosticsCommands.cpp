#include "app/commands/DiagnosticsCommands.h"

#include "app/MessageFunction.h"
#include "app/ShowError.h"
#include "app/commands/CommandContext.h"
#include "app/commands/CommandDialogs.h"
#include "cloudapi/Factory.h"
#include "helpers/ExtraBoostFilesystem.h"
#include "helpers/QVFiles.h"
#include "helpers/QVStrings.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>

namespace DiagnosticsCommands {

void showToken(const CommandContext& context)
{
    const std::optional<std::string> token = context.storedToken();
    ShowMessageWithCopyButton(context.parentWidget(), "Token:", token.value_or(std::string()));
}

void injectToken(const CommandContext& context)
{
    const std::string token = QInputDialog::getText(context.parentWidget(), "Inject Token", "Token:", QLineEdit::Normal,
                                                    QString())
                                  .toStdString();
    if (token.empty())
        return;
    const bool stored = context.storeToken(token);
    context.refreshStatus();
    if (stored)
        context.toast("Token injected!");
}

void stashToken(const CommandContext& context)
{
    const std::string initial = context.stashedToken();
    bool ok = false;
    const std::string fake = ShowRandomStringMessage(context.parentWidget(), "Fake Token:", initial, &ok);
    if (!ok || !context.token())
        return;
    // The live token is replaced only once it is safely put aside, on disk too; otherwise it could be lost.
    if (!context.stash(*context.token())) {
        showMessage("Could not stash the token; it stays in place.");
        return;
    }
    if (!context.storeToken(fake))
        return;
    showMessage("Token stashed!");
}

void unstashToken(const CommandContext& context)
{
    const std::string token = context.stashedToken();
    if (token.empty())
        return;
    // The stash is emptied only when the token is back in the token file.
    if (context.storeToken(token))
        context.clearStash();
}

void fillRecentTokens(const CommandContext& context, QMenu* submenu)
{
    for (const auto& [token, display] : context.recentTokens()) {
        QAction* action = submenu->addAction(QString::fromStdString(display));
        // A copy of the context: the entry outlives this call.
        QObject::connect(action, &QAction::triggered, context.parentWidget(),
                         [context, token = token] { context.storeToken(token); });
    }
}

void mySessions(const CommandContext& context)
{
    const auto factory = context.factory();
    const auto sessions = context.waitFor([&] { return factory->Proxy()->Sessions(); });
    if (sessions.httpCode != 200) {
        context.toast("Failed to get sessions!");
        return;
    }
    std::string text = "# of sessions: " + std::to_string(sessions.value.size());
    for (const KivoCloudAPI::SessionAbstract& session : sessions.value)
        text += "\n\t" + session.logTag + ", " + session.creationTime + ", " + session.refreshTime;
    context.report(text);
}

void showPrefsFolder(const CommandContext&)
{
    ExtraBoostFilesystem::RevealInFinder(QV::pathJoin(QV::appDataDir(), "Kivo"));
}

void getNodeInfo(const CommandContext& context)
{
    const QString clipboard = QApplication::clipboard()->text();
    const std::string nodeID = QInputDialog::getText(context.parentWidget(), "Show Node Info",
                                                     "NodeID:", QLineEdit::Normal, clipboard)
                                   .toStdString();
    if (nodeID.empty())
        return;
    const auto factory = context.factory();
    const auto info = context.waitFor([&] { return factory->Repo()->GetNodeInfo(nodeID); });
    if (info.httpCode != 200) {
        showError(info);
        return;
    }
    const KivoCloudAPI::NodeInfo& node = info.value;
    context.report("Node: \n\tname: " + node.name + "\n\tid: " + node.id + "\n\tparentId: " + node.parentId +
                   "\n\tpath: " + node.path + "\n\tnodeType: " + node.nodeType + "\n\townedBy: " + node.ownedBy +
                   "\n\tcontentLength: " + std::to_string(node.contentLength) +
                   "\n\tversion: " + std::to_string(node.version));
}

void openIAMAdmin(const CommandContext& context)
{
    const auto factory = context.factory();
    const auto user = context.waitFor([&] { return factory->IAM()->GetCurrentUserInfo(); });
    if (user.httpCode != 200)
        return;
    std::string url = QV::replaceAll("https://iam.__DOMAIN__/account/__ACCOUNTNAME__/admin", "__DOMAIN__",
                                     context.domain());
    url = QV::replaceAll(url, "__ACCOUNTNAME__", user.value.organizationID);
    const auto hop = context.waitFor([&] { return factory->TokenAPI()->GenerateHop(url, url, true); });
    if (hop.httpCode != 200) {
        showError(hop);
        return;
    }
    context.openLink(hop.value);
}

} // namespace DiagnosticsCommands
