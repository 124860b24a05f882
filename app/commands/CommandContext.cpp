#include "app/commands/CommandContext.h"

#include "app/HomeWindow.h"
#include "app/ToastMessage.h"
#include "app/commands/CommandSupport.h"
#include "sso/TokenStorage.h"

CommandContext::CommandContext(HomeWindow& window) : mWindow(window) {}

const std::string& CommandContext::domain() const
{
    return mWindow.session().domain();
}

const std::optional<std::string>& CommandContext::token() const
{
    return mWindow.session().token();
}

const std::optional<std::string>& CommandContext::selectedAsset() const
{
    return mWindow.session().selectedAsset();
}

const std::optional<Node>& CommandContext::selectedNode() const
{
    return mWindow.session().selectedNode();
}

void CommandContext::select(const std::string& uri) const
{
    mWindow.setSelectedAsset(uri);
}

std::optional<std::string> CommandContext::workingRepositoryID() const
{
    return mWindow.orraRepoID();
}

std::optional<std::string> CommandContext::workingRepositoryNodeID() const
{
    return mWindow.orraRepoNodeID();
}

std::shared_ptr<KivoCloudAPI::Factory> CommandContext::factory() const
{
    return mWindow.factory();
}

std::shared_ptr<KivoCloudAPI::Factory> CommandContext::factoryFor(const std::string& domain) const
{
    return mWindow.makeFactoryForDomain(domain);
}

void CommandContext::toast(const std::string& text) const
{
    ToastMessage::show(&mWindow, text);
}

void CommandContext::report(const std::string& text) const
{
    Commands::report(mWindow, text);
}

void CommandContext::reportWithLinks(const std::string& text) const
{
    Commands::reportWithLinks(mWindow, text);
}

void CommandContext::console(const std::string& markup) const
{
    mWindow.appendToConsole(markup);
}

std::optional<std::string> CommandContext::ask(const std::string& title, const std::string& label,
                                               const std::string& defaultText) const
{
    return Commands::ask(mWindow, title, label, defaultText);
}

QWidget* CommandContext::parentWidget() const
{
    return &mWindow;
}

std::optional<std::string> CommandContext::askNodePath(const std::string& title, const std::string& label,
                                                       const std::string& defaultText) const
{
    return mWindow.userInputNodePath(title, label, defaultText);
}

void CommandContext::openLink(const std::string& url) const
{
    Commands::openLink(url);
}

std::string CommandContext::hopTo(const std::string& url) const
{
    return mWindow.hopTo(url);
}

std::optional<CloudOperator> CommandContext::cloudOperator() const
{
    const CloudOperator* cloud = mWindow.session().cloudOperator();
    if (!cloud)
        return std::nullopt;
    return *cloud;
}

bool CommandContext::storeToken(const std::string& token) const
{
    return mWindow.storeToken(token);
}

std::optional<std::string> CommandContext::storedToken() const
{
    return mWindow.session().storedToken();
}

std::string CommandContext::stashedToken() const
{
    return mWindow.getStashedToken(mWindow.session().domain());
}

bool CommandContext::stash(const std::string& token) const
{
    SessionModel& session = mWindow.session();
    const std::string previous = session.stashedToken(session.domain());
    if (session.preferences().setStashedToken(session.domain(), token) && session.savePreferences())
        return true;
    session.preferences().setStashedToken(session.domain(), previous);
    return false;
}

void CommandContext::clearStash() const
{
    mWindow.setStashedToken(mWindow.session().domain(), std::string());
}

std::vector<std::pair<std::string, std::string>> CommandContext::recentTokens() const
{
    return mWindow.getRecentTokens();
}

std::string CommandContext::preference(const std::string& key) const
{
    const nlohmann::json& prefs = mWindow.session().preferences().document();
    if (prefs.is_object()) {
        const auto found = prefs.find(key);
        if (found != prefs.end() && found->is_string())
            return found->get<std::string>();
    }
    return std::string();
}

void CommandContext::setPreference(const std::string& key, const std::string& value) const
{
    nlohmann::json& prefs = mWindow.session().preferences().document();
    if (prefs.is_object())
        prefs[key] = value;
}

void CommandContext::refreshStatus() const
{
    mWindow.UpdateSignInStatus();
}

void CommandContext::runWaiting(const std::function<void()>& work) const
{
    Commands::runWaiting(mWindow, work);
}
