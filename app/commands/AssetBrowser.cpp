/*
 * Shows the platform's asset browser in a modal web dialog and makes the single asset picked there
 * the selection. The page opens signed in through a hop link when one can be made. The last
 * visited site path is kept as a preference, so the next opening starts there. A post-message
 * handler tracks the page's selection and gates the accept button. A KCC error from the page
 * queues a message, logs out all sessions and reloads the signed-in page.
 */
#include "app/commands/AssetBrowser.h"

#include "app/ToastMessage.h"
#include "app/commands/CommandContext.h"
#include "app/commands/CommandText.h"
#include "DurUDOr/OrraPostMessageHandler.h"
#include "DurUDOr/WebDialog.h"
#include "cloudapi/Factory.h"
#include "helpers/NodeURI.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>

#include <vector>

namespace AssetBrowser {

namespace {

constexpr const char* kSitePathKey = "orraSitePath";

// The browser page, signed in through a hop link when the token service makes one.
std::string signedInBrowserURL(const CommandContext& context, const std::string& sitePath)
{
    const std::string url = CommandText::browserURL(context.domain(), sitePath);
    const auto factory = context.factory();
    // When no hop can be made, the plain address is opened without sign-in.
    const auto hop = context.waitFor([&] { return factory->TokenAPI()->GenerateHop(url, std::nullopt, true); });
    return hop.ok() ? hop.value : url;
}

} // namespace

void browseAssets(const CommandContext& context, QWidget* parent)
{
    // Without a stored token nothing is opened.
    if (!context.storedToken()) {
        QMessageBox box(parent);
        box.setObjectName("signInFirstMessage");
        box.setText("Please sign in first!");
        box.exec();
        return;
    }
    const std::string sitePath = context.preference(kSitePathKey);

    WebDialog dialog(parent, signedInBrowserURL(context, sitePath));
    dialog.setObjectName("assetBrowser");
    QObject::connect(&dialog, &WebDialog::onURLChanged, &dialog, [context](const std::string& url) {
        context.setPreference(kSitePathKey, CommandText::sitePathOf(url));
    });

    std::vector<Asset> picked;
    auto handler = std::make_shared<OrraPostMessageHandler>();
    handler->setOnSetSelectionCallback([&dialog, &picked](const std::vector<Asset>& assets) {
        // A selection of more than one asset is still kept, with only a warning; accept stays off
        // unless exactly one asset is picked.
        if (assets.size() > 1)
            ToastMessage::show(&dialog, "Only 1 asset selection is allowed.");
        picked = assets;
        dialog.enableAcceptButton(assets.size() == 1);
    });
    dialog.setOrraPostMessageHandler(handler);

    // The header arrives inside the engine's response callback; the modal box waits until that has returned.
    QPointer<WebDialog> guard(&dialog);
    // The lambda holds copies of the guard, context and site path, so it stays usable however long
    // the engine keeps it. invokeMethod with a queued connection runs the body later on the
    // dialog's thread.
    dialog.setKCCErrorHandler([guard, context, sitePath](const std::string& code) {
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, context, sitePath, code] {
                // The dialog may have closed between the error and the queued call.
                if (!guard)
                    return;
                QMessageBox box(guard.data());
                box.setObjectName("kccErrorMessage");
                box.setTextFormat(Qt::PlainText); // the code is the server's header text
                box.setText(QString::fromStdString("KCC Error: kivocloud-api-code: " + code +
                                                   "\nClear out sessions and relaunch."));
                box.exec();
                const auto factory = context.factory();
                context.runWaiting([&] { factory->Proxy()->LogoutAllSessions(); });
                // Checked again because the nested exec() above lets the dialog close in the
                // meantime.
                if (guard)
                    guard->load(signedInBrowserURL(context, sitePath));
            },
            Qt::QueuedConnection);
    });

    dialog.setAddressBarVisible(true);
    dialog.setButtonBoxVisible(true);
    dialog.enableAcceptButton(false);
    dialog.resize(600, 400);
    dialog.setSizeGripEnabled(true);
    const int result = dialog.exec();
    // The handler may outlive this call inside the page's last message; it must not reach the dialog then.
    handler->setOnSetSelectionCallback({});
    if (result == QDialog::Accepted && !picked.empty())
        context.select(utils::makeURI(context.domain(), picked.front().id));
}

} // namespace AssetBrowser
