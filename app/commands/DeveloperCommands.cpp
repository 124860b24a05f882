/*
 * Developer commands that act on the home window directly: each reads the window's factory, domain
 * or token, then either shows its own Qt dialog or runs one network call through Commands::waitFor
 * and tells the user the outcome. getNodeInfo and kivoCloudAPIDevTest send requests, signInModal
 * stores the token a login dialog returns, and the rest only refresh the status, reveal a folder
 * or show a toast.
 */
#include "app/commands/DeveloperCommands.h"

#include "app/HomeWindow.h"
#include "app/ShowError.h"
#include "app/ToastMessage.h"
#include "app/commands/CommandRunner.h"
#include "cloudapi/Development.h"
#include "cloudapi/Factory.h"
#include "helpers/ExtraBoostFilesystem.h"
#include "helpers/QVFiles.h"
#include "sso/LoginDialog.h"
#include "sso/TokenStorage.h"

#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QLineEdit>

namespace DeveloperCommands {

void refresh(HomeWindow& window)
{
    window.UpdateSignInStatus();
}

void showPrefsFolder(HomeWindow&)
{
    ExtraBoostFilesystem::RevealInFinder(QV::pathJoin(QV::appDataDir(), "Kivo"));
}

void getNodeInfo(HomeWindow& window)
{
    // The clipboard's text is offered as the default answer, so a node ID copied elsewhere needs
    // only OK. A cancelled Qt input dialog gives an empty string, which ends the command just like
    // an empty answer.
    const QString clipboard = QApplication::clipboard()->text();
    const std::string nodeID =
        QInputDialog::getText(&window, "Show Node Info", "NodeID:", QLineEdit::Normal, clipboard).toStdString();
    if (nodeID.empty())
        return;
    const auto factory = window.factory();
    const auto info = Commands::waitFor(window, [&] { return factory->Repo()->GetNodeInfo(nodeID); });
    // Any code but 200 goes to showError, so a 201 or 204 is treated as a failure here as well.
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

void toastMessage(HomeWindow& window)
{
    ToastMessage::show(&window, "Lorem ipsum dolor sit amet, consectetuer adipiscing elit, sed diam nonummy nibh "
                                "euismod tincidunt ut laoreet dolore magna aliquam erat volutpat.");
}

void signInModal(HomeWindow& window)
{
    SSO::LoginDialog dialog(&window, window.mDomain);
    dialog.setObjectName("signInModal");
    dialog.resize(300, 400);
    dialog.exec();
    if (const std::optional<std::string> token = dialog.GetToken()) {
        window.storeToken(*token);
        window.UpdateSignInStatus();
    }
}

void kivoCloudAPIDevTest(HomeWindow& window)
{
    Commands::runWaiting(window, [] { std::make_shared<KivoCloudAPI::Development>()->InvalidToken(); });
}

} // namespace DeveloperCommands
