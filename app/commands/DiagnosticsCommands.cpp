#include "app/commands/DiagnosticsCommands.h"

#include "app/HomeWindow.h"
#include "app/MessageFunction.h"
#include "app/ShowError.h"
#include "app/ToastMessage.h"
#include "app/commands/CommandRunner.h"
#include "app/commands/MenuDialogs.h"
#include "app/commands/MenuSupport.h"
#include "cloudapi/Factory.h"
#include "helpers/ExtraBoostFilesystem.h"
#include "helpers/QVFiles.h"
#include "helpers/QVStrings.h"
#include "sso/TokenStorage.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>

namespace DiagnosticsCommands {

void showToken(HomeWindow& window)
{
    const std::optional<std::string> token = window.mTokenStorage->GetToken();
    ShowMessageWithCopyButton(&window, "Token:", token.value_or(std::string()));
}

void injectToken(HomeWindow& window)
{
    const std::string token =
        QInputDialog::getText(&window, "Inject Token", "Token:", QLineEdit::Normal, QString()).toStdString();
    if (token.empty())
        return;
    const bool stored = window.storeToken(token);
    window.UpdateSignInStatus();
    if (stored)
        ToastMessage::show(&window, "Token injected!");
}

void stashToken(HomeWindow& window)
{
    const std::string initial = window.getStashedToken(window.mDomain);
    bool ok = false;
    const std::string fake = ShowRandomStringMessage(&window, "Fake Token:", initial, &ok);
    if (!ok || !window.mToken)
        return;
    // The live token is replaced only once it is safely put aside, on disk too; otherwise it could be lost.
    if (!window.mPrefs.setStashedToken(window.mDomain, *window.mToken) || !window.savePrefs()) {
        window.mPrefs.setStashedToken(window.mDomain, initial);
        showMessage("Could not stash the token; it stays in place.");
        return;
    }
    if (!window.storeToken(fake))
        return;
    showMessage("Token stashed!");
}

void unstashToken(HomeWindow& window)
{
    const std::string token = window.getStashedToken(window.mDomain);
    if (token.empty())
        return;
    // The stash is emptied only when the token is back in the token file.
    if (window.storeToken(token))
        window.setStashedToken(window.mDomain, std::string());
}

void fillRecentTokens(HomeWindow& window, QMenu* submenu)
{
    for (const auto& [token, display] : window.getRecentTokens()) {
        QAction* action = submenu->addAction(QString::fromStdString(display));
        QObject::connect(action, &QAction::triggered, &window, [&window, token = token] { window.storeToken(token); });
    }
}

void mySessions(HomeWindow& window)
{
    const auto factory = window.factory();
    const auto sessions = Commands::waitFor(window, [&] { return factory->Proxy()->Sessions(); });
    if (sessions.httpCode != 200) {
        ToastMessage::show(&window, "Failed to get sessions!");
        return;
    }
    std::string text = "# of sessions: " + std::to_string(sessions.value.size());
    for (const KivoCloudAPI::SessionAbstract& session : sessions.value)
        text += "\n\t" + session.logTag + ", " + session.creationTime + ", " + session.refreshTime;
    window.showMessage(text);
}

void showPrefsFolder(HomeWindow&)
{
    ExtraBoostFilesystem::RevealInFinder(QV::pathJoin(QV::appDataDir(), "Kivo"));
}

void getNodeInfo(HomeWindow& window)
{
    const QString clipboard = QApplication::clipboard()->text();
    const std::string nodeID =
        QInputDialog::getText(&window, "Show Node Info", "NodeID:", QLineEdit::Normal, clipboard).toStdString();
    if (nodeID.empty())
        return;
    const auto factory = window.factory();
    const auto info = Commands::waitFor(window, [&] { return factory->Repo()->GetNodeInfo(nodeID); });
    if (info.httpCode != 200) {
        showError(info);
        return;
    }
    const KivoCloudAPI::NodeInfo& node = info.value;
    window.showMessage("Node: \n\tname: " + node.name + "\n\tid: " + node.id + "\n\tparentId: " + node.parentId +
                       "\n\tpath: " + node.path + "\n\tnodeType: " + node.nodeType + "\n\townedBy: " + node.ownedBy +
                       "\n\tcontentLength: " + std::to_string(node.contentLength) +
                       "\n\tversion: " + std::to_string(node.version));
}

void openIAMAdmin(HomeWindow& window)
{
    const auto factory = window.factory();
    const auto user = Commands::waitFor(window, [&] { return factory->IAM()->GetCurrentUserInfo(); });
    if (user.httpCode != 200)
        return;
    std::string url = QV::replaceAll("https://iam.__DOMAIN__/account/__ACCOUNTNAME__/admin", "__DOMAIN__",
                                     window.mDomain);
    url = QV::replaceAll(url, "__ACCOUNTNAME__", user.value.organizationID);
    const auto hop = Commands::waitFor(window, [&] { return factory->TokenAPI()->GenerateHop(url, url, true); });
    if (hop.httpCode != 200) {
        showError(hop);
        return;
    }
    openInBrowser(hop.value);
}

} // namespace DiagnosticsCommands
