#include "app/commands/CommandSupport.h"

#include "app/HomeWindow.h"
#include "app/ToastMessage.h"
#include "cloudapi/Factory.h"
#include "cloudapi/RepoPath.h"
#include "helpers/NodeURI.h"
#include "helpers/QVStrings.h"

#include <boost/url/parse.hpp>

#include <QDesktopServices>
#include <QInputDialog>
#include <QLineEdit>
#include <QUrl>

namespace Commands {

void report(HomeWindow& window, const std::string& text)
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

std::shared_ptr<KivoCloudAPI::Factory> nodeFactory(HomeWindow& window)
{
    std::string domain;
    try {
        const std::string uri = window.mSelectedAsset.value_or(std::string());
        domain = utils::getURIDomain(uri);
        // A platform on a port of its own (a local one) is a domain of its own.
        const auto parsed = boost::urls::parse_uri(uri);
        if (!domain.empty() && parsed && parsed->has_port())
            domain += ":" + std::string(parsed->port());
    } catch (const std::exception&) {
        // A selection that is no URI has no domain; its calls then fail and say so.
    }
    return window.makeFactoryForDomain(domain);
}

std::string selectedNodeID(const HomeWindow& window)
{
    return window.mSelectedNode ? window.mSelectedNode->id : std::string();
}

std::string nodeInfoText(const KivoCloudAPI::NodeInfo& node)
{
    return "Node: \n\tname: " + node.name + "\n\tid: " + node.id + "\n\tparentId: " + node.parentId +
           "\n\tpath: " + node.path + "\n\tnodeType: " + node.nodeType + "\n\townedBy: " + node.ownedBy +
           "\n\tcontentLength: " + std::to_string(node.contentLength) + "\n\tversion: " + std::to_string(node.version);
}

void openLink(const std::string& url)
{
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
}

bool isContainedRemoteName(const std::string& name)
{
    if (name.empty())
        return false;
    for (const std::string& form : {name, KivoCloudAPI::UnescapedPath(name)}) {
        for (const std::string& part : QV::split(form, "/")) {
            if (part.empty() || part == "." || part == "..")
                return false;
        }
    }
    return true;
}

} // namespace Commands
