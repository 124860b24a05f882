#include "app/commands/CloudAppsCommands.h"

#include "app/HomeWindow.h"
#include "app/commands/CommandRunner.h"
#include "app/commands/CommandSupport.h"
#include "DurUDOr/WebDialog.h"
#include "cloudapi/Factory.h"
#include "helpers/DeploymentConfig.h"

#include <QMessageBox>

#include <nlohmann/json.hpp>

namespace CloudAppsCommands {

std::string answerText(const std::string& body)
{
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded())
        return body;
    return parsed.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

void openCloudApp(HomeWindow& window, const std::string& label, const std::string& path)
{
    const std::string url = "https://" + label + "." + window.mDomain + path;
    const auto factory = window.factory();
    const auto hop = Commands::waitFor(window, [&] { return factory->TokenAPI()->GenerateHop(url, url, true); });
    if (hop.httpCode == 200) {
        Commands::openLink(hop.value);
        return;
    }
    QMessageBox box;
    box.setObjectName("hopFailedMessage");
    // The service's answer as text: an HTML error page must not be rendered.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(answerText(hop.GetResponseBody())));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

void openStartPage(HomeWindow&)
{
    WebDialog dialog(nullptr, Deployment::startPage());
    dialog.setObjectName("startPageBrowser");
    dialog.setAddressBarVisible(true);
    dialog.resize(600, 400);
    dialog.setSizeGripEnabled(true);
    dialog.exec();
}

void openBuiltInPage(HomeWindow&, const std::string& url)
{
    WebDialog dialog(nullptr, url);
    dialog.setObjectName("builtInPageBrowser");
    dialog.setAddressBarVisible(true);
    dialog.exec();
}

} // namespace CloudAppsCommands
