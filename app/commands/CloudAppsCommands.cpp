#include "app/commands/CloudAppsCommands.h"

#include "app/commands/CommandContext.h"
#include "app/commands/CommandText.h"
#include "DurUDOr/WebDialog.h"
#include "cloudapi/Factory.h"
#include "helpers/DeploymentConfig.h"

#include <QMessageBox>

#include <nlohmann/json.hpp>

namespace CloudAppsCommands {

void openCloudApp(const CommandContext& context, const std::string& label, const std::string& path)
{
    const std::string url = "https://" + label + "." + context.domain() + path;
    const auto factory = context.factory();
    const auto hop = context.waitFor([&] { return factory->TokenAPI()->GenerateHop(url, url, true); });
    // An answer without a link is shown like a refusal: there is nothing to open.
    if (hop.ok() && !hop.value.empty()) {
        context.openLink(hop.value);
        return;
    }
    QMessageBox box;
    box.setObjectName("hopFailedMessage");
    // The service's answer as text: an HTML error page must not be rendered.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(CommandText::answerText(hop.GetResponseBody())));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

void openStartPage(const CommandContext&)
{
    WebDialog dialog(nullptr, Deployment::startPage());
    dialog.setObjectName("startPageBrowser");
    dialog.setAddressBarVisible(true);
    dialog.resize(600, 400);
    dialog.setSizeGripEnabled(true);
    dialog.exec();
}

void openBuiltInPage(const CommandContext&, const std::string& url)
{
    WebDialog dialog(nullptr, url);
    dialog.setObjectName("builtInPageBrowser");
    dialog.setAddressBarVisible(true);
    dialog.exec();
}

} // namespace CloudAppsCommands
