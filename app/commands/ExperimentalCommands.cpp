#include "app/commands/ExperimentalCommands.h"

#include "app/HomeWindow.h"
#include "app/ToastMessage.h"
#include "app/commands/CommandRunner.h"
#include "app/commands/CommandSupport.h"
#include "app/commands/MenuSupport.h"
#include "DurUDOr/WebDialog.h"
#include "cloudapi/CloudOperator.h"
#include "cloudapi/Development.h"
#include "cloudapi/FS.h"
#include "cloudapi/Factory.h"
#include "helpers/QVStrings.h"
#include "sso/LoginDialog.h"

#include <QMessageBox>
#include <QPointer>

using Commands::report;

namespace ExperimentalCommands {

namespace {

// Asks for a remote path; nothing when cancelled, left empty, or when it holds "." or ".." parts, which the
// request's URL would resolve into another address.
std::optional<std::string> askPath(HomeWindow& window, const std::string& title)
{
    const std::optional<std::string> path = window.userInputNodePath(title, "Node Path:", "");
    if (!path || path->empty())
        return std::nullopt;
    if (!Commands::isContainedRemoteName(*path)) {
        report(window, "Not a valid node path: \"" + *path + "\"");
        return std::nullopt;
    }
    return path;
}

} // namespace

void cloudConfigure(HomeWindow& window)
{
    static QPointer<WebDialog> sDialog;
    if (!sDialog) {
        sDialog = new WebDialog(nullptr, window.hopTo("https://vettra." + window.mDomain + "/sites/"));
        sDialog->setObjectName("cloudConfigureDialog");
        // It has no parent, so that it outlives a menu; it must not keep the program running once the home window
        // is closed, nor outlive it.
        sDialog->setAttribute(Qt::WA_QuitOnClose, false);
        QObject::connect(&window, &QObject::destroyed, sDialog, &QObject::deleteLater);
    }
    sDialog->Reveal();
}

void createQuillboxContainer(HomeWindow& window)
{
    if (!window.mCloudOperator)
        return;
    // A copy: a token change while the request runs replaces the window's operator.
    CloudOperator cloudOperator = *window.mCloudOperator;
    Commands::runWaiting(window, [&] { cloudOperator.ensureQuillboxContainer(); });
}

void checkPath(HomeWindow& window)
{
    if (const std::optional<std::string> path = askPath(window, "Check Path")) {
        const KivoCloudAPI::FS fs(window.factory());
        const bool exists = Commands::waitFor(window, [&] { return fs.pathExists(*path); });
        report(window, QV::strprintf("Path exists ? %s", exists ? "YES" : "NO"));
    }
}

void mkdir(HomeWindow& window)
{
    if (const std::optional<std::string> path = askPath(window, "mkdir")) {
        const KivoCloudAPI::FS fs(window.factory());
        const bool created = Commands::waitFor(window, [&] { return fs.mkdir(*path); });
        report(window, QV::strprintf("dir created ? %s", created ? "YES" : "NO"));
    }
}

void ls(HomeWindow& window)
{
    if (const std::optional<std::string> path = askPath(window, "ls")) {
        std::string text = "files:";
        const KivoCloudAPI::FS fs(window.factory());
        for (const std::string& file : Commands::waitFor(window, [&] { return fs.lsFiles(*path); }))
            text += "\n\t" + file;
        report(window, text);
    }
}

void rm(HomeWindow& window)
{
    if (const std::optional<std::string> path = askPath(window, "rm")) {
        const KivoCloudAPI::FS fs(window.factory());
        const bool removed = Commands::waitFor(window, [&] { return fs.rm(*path); });
        report(window, QV::strprintf("Removed ? %s", removed ? "YES" : "NO"));
    }
}

void browsePlyset(HomeWindow& window)
{
    const auto factory = window.factory();
    const auto found = Commands::waitFor(window, [&] {
        return factory->Search()->SearchAll({KivoCloudAPI::KVP{"nodeType", "Plyset:DiscoveryNode"}}, 0, 512);
    });
    if (found.httpCode == 200 && !found.exception && found.value.empty()) {
        QMessageBox box;
        box.setObjectName("noPlysetMessage");
        box.setText("There is no Plyset Repository deployed on current cluster.");
        box.exec();
    }
    WebDialog dialog(nullptr, window.hopTo("https://plyset." + window.mDomain + "/index"));
    dialog.setObjectName("plysetBrowser");
    dialog.setAddressBarVisible(true);
    dialog.resize(600, 400);
    dialog.setSizeGripEnabled(true);
    dialog.exec();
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

void logout(HomeWindow& window)
{
    const auto factory = window.factory();
    const auto result = Commands::waitFor(window, [&] { return factory->Proxy()->Logout(); });
    ToastMessage::show(&window, "logout returned http " + std::to_string(result.httpCode) +
                                    ", response body: " + result.GetResponseBody());
}

void logoutAllSessions(HomeWindow& window)
{
    const auto factory = window.factory();
    const auto result = Commands::waitFor(window, [&] { return factory->Proxy()->LogoutAllSessions(); });
    ToastMessage::show(&window, "logout all sessions returned http " + std::to_string(result.httpCode) +
                                    ", response body: " + result.GetResponseBody());
}

void logoutAllSessionsInBrowser(HomeWindow& window)
{
    openInBrowser(QV::replaceAll("https://proxy.__DOMAIN__/session/current/logout", "__DOMAIN__", window.mDomain));
}

} // namespace ExperimentalCommands
