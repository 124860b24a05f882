/*
 * Experimental entries that open their own Qt dialogs: a configuration web page kept alive across
 * uses, a Plyset browser and a sign-in dialog. The web pages are reached through context.hopTo,
 * with addresses built from the current domain.
 */
#include "app/commands/ExperimentalMenu.h"

#include "app/commands/CommandContext.h"
#include "DurUDOr/WebDialog.h"
#include "cloudapi/Factory.h"
#include "sso/LoginDialog.h"

#include <QMessageBox>
#include <QPointer>

namespace ExperimentalMenu {

void cloudConfigure(const CommandContext& context, QWidget* window)
{
    // QPointer becomes null once the dialog is deleted, so after the window goes away a later call
    // builds a new dialog instead of touching a dead one.
    static QPointer<WebDialog> sDialog;
    if (!sDialog) {
        sDialog = new WebDialog(nullptr, context.hopTo("https://vettra." + context.domain() + "/sites/"));
        sDialog->setObjectName("cloudConfigureDialog");
        // It has no parent, so that it outlives a menu; it must not keep the program running once the home window
        // is closed, nor outlive it.
        sDialog->setAttribute(Qt::WA_QuitOnClose, false);
        QObject::connect(window, &QObject::destroyed, sDialog, &QObject::deleteLater);
    }
    sDialog->Reveal();
}

void browsePlyset(const CommandContext& context)
{
    const auto factory = context.factory();
    const auto found = context.waitFor([&] {
        return factory->Search()->SearchAll({KivoCloudAPI::KVP{"nodeType", "Plyset:DiscoveryNode"}}, 0, 512);
    });
    // The notice appears only when the search succeeded and found nothing. A failed search gives
    // no notice, and the browser opens in every case.
    if (found.ok() && !found.exception && found.value.empty()) {
        QMessageBox box;
        box.setObjectName("noPlysetMessage");
        box.setText("There is no Plyset Repository deployed on current cluster.");
        box.exec();
    }
    WebDialog dialog(nullptr, context.hopTo("https://plyset." + context.domain() + "/index"));
    dialog.setObjectName("plysetBrowser");
    dialog.setAddressBarVisible(true);
    dialog.resize(600, 400);
    dialog.setSizeGripEnabled(true);
    dialog.exec();
}

void signInModal(const CommandContext& context, QWidget* parent)
{
    SSO::LoginDialog dialog(parent, context.domain());
    dialog.setObjectName("signInModal");
    dialog.resize(300, 400);
    dialog.exec();
    if (const std::optional<std::string> token = dialog.GetToken()) {
        context.storeToken(*token);
        context.refreshStatus();
    }
}

} // namespace ExperimentalMenu
