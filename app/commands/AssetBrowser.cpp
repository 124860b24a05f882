#include "app/commands/AssetBrowser.h"

#include "app/HomeWindow.h"
#include "app/ToastMessage.h"
#include "app/commands/CommandRunner.h"
#include "DurUDOr/OrraPostMessageHandler.h"
#include "DurUDOr/WebDialog.h"
#include "cloudapi/Factory.h"
#include "helpers/NodeURI.h"
#include "sso/TokenStorage.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>

#include <vector>

namespace AssetBrowser {

namespace {

constexpr const char* kSitePathKey = "orraSitePath";

std::string storedSitePath(const HomeWindow& window)
{
    const nlohmann::json& prefs = window.mPrefs.document();
    if (prefs.is_object()) {
        const auto found = prefs.find(kSitePathKey);
        if (found != prefs.end() && found->is_string())
            return found->get<std::string>();
    }
    return std::string();
}

// The browser page, signed in through a hop link when the token service makes one.
std::string signedInBrowserURL(HomeWindow& window, const std::string& sitePath)
{
    const std::string url = browserURL(window.mDomain, sitePath);
    const auto factory = window.factory();
    const auto hop = Commands::waitFor(window,
                                       [&] { return factory->TokenAPI()->GenerateHop(url, std::nullopt, true); });
    return hop.httpCode == 200 ? hop.value : url;
}

} // namespace

std::string sitePathOf(const std::string& url)
{
    const size_t sites = url.find("/sites/");
    const size_t connector = url.find("/appconnector/");
    if (sites == std::string::npos || connector == std::string::npos || connector < sites)
        return std::string();
    return url.substr(sites, connector - sites);
}

std::string browserURL(const std::string& domain, const std::string& sitePath)
{
    return "https://orra." + domain + sitePath + "/appconnector/" + "save";
}

void browseAssets(HomeWindow& window)
{
    if (!window.mTokenStorage || !window.mTokenStorage->GetToken()) {
        QMessageBox box(&window);
        box.setObjectName("signInFirstMessage");
        box.setText("Please sign in first!");
        box.exec();
        return;
    }
    const std::string sitePath = storedSitePath(window);

    WebDialog dialog(&window, signedInBrowserURL(window, sitePath));
    dialog.setObjectName("assetBrowser");
    QObject::connect(&dialog, &WebDialog::onURLChanged, &window, [&window](const std::string& url) {
        if (window.mPrefs.document().is_object())
            window.mPrefs.document()[kSitePathKey] = sitePathOf(url);
    });

    std::vector<Asset> picked;
    auto handler = std::make_shared<OrraPostMessageHandler>();
    handler->setOnSetSelectionCallback([&dialog, &picked](const std::vector<Asset>& assets) {
        if (assets.size() > 1)
            ToastMessage::show(&dialog, "Only 1 asset selection is allowed.");
        picked = assets;
        dialog.enableAcceptButton(assets.size() == 1);
    });
    dialog.setOrraPostMessageHandler(handler);

    // The header arrives inside the engine's response callback; the modal box waits until that has returned.
    QPointer<WebDialog> guard(&dialog);
    dialog.setKCCErrorHandler([guard, &window, sitePath](const std::string& code) {
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, &window, sitePath, code] {
                if (!guard)
                    return;
                QMessageBox box(guard.data());
                box.setObjectName("kccErrorMessage");
                box.setTextFormat(Qt::PlainText); // the code is the server's header text
                box.setText(QString::fromStdString("KCC Error: kivocloud-api-code: " + code +
                                                   "\nClear out sessions and relaunch."));
                box.exec();
                const auto factory = window.factory();
                Commands::runWaiting(window, [&] { factory->Proxy()->LogoutAllSessions(); });
                if (guard)
                    guard->load(signedInBrowserURL(window, sitePath));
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
        window.setSelectedAsset(utils::makeURI(window.mDomain, picked.front().id));
}

} // namespace AssetBrowser
