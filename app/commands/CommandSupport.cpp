#include "app/commands/CommandSupport.h"

#include "app/ConsoleMarkup.h"
#include "app/HomeWindow.h"
#include "app/commands/CommandContext.h"
#include "app/ToastMessage.h"
#include "DurUDOr/ExternalLinks.h"
#include "cloudapi/Factory.h"
#include "helpers/NodeURI.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QUrl>

namespace Commands {

void report(HomeWindow& window, const std::string& text)
{
    ToastMessage::show(&window, text);
    window.appendToConsole(consoleText(text));
}

void reportWithLinks(HomeWindow& window, const std::string& text)
{
    ToastMessage::show(&window, text);
    window.appendToConsole(text);
}

std::optional<std::string> ask(HomeWindow& window, const std::string& title, const std::string& label,
                               const std::string& defaultText)
{
    bool ok = false;
    const QString text = QInputDialog::getText(&window, QString::fromStdString(title), QString::fromStdString(label),
                                               QLineEdit::Normal, QString::fromStdString(defaultText), &ok);
    if (!ok || text.isEmpty())
        return std::nullopt;
    return text.toStdString();
}

std::shared_ptr<KivoCloudAPI::Factory> nodeFactory(const CommandContext& context)
{
    return context.factoryFor(utils::getURIPlatformDomain(context.selectedAsset().value_or(std::string())));
}

std::string selectedNodeID(const CommandContext& context)
{
    return context.selectedNode() ? context.selectedNode()->id : std::string();
}

std::optional<Node> requireNode(const CommandContext& context, const std::string& command)
{
    const std::optional<Node>& node = context.selectedNode();
    if (node && !node->id.empty() && !node->path.empty())
        return node;
    context.report(command + ": the selected asset was never resolved by the repository service, nothing was sent");
    return std::nullopt;
}

void openLink(const std::string& url)
{
    DurUDOr::OpenInDesktopBrowser(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
}

} // namespace Commands
