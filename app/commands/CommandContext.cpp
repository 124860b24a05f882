/*
 * Gives commands one object for session state and user interaction. It holds only references to a
 * SessionModel and a CommandUI, so each read returns the session's current value, and most methods
 * pass straight through. A few add steps. factoryFor tells the user about a refused domain, and
 * ask treats an empty answer as cancelled, while askNodePath strips quotes. stash restores the
 * previous token when storing or saving fails, and the preference accessors ignore a document that
 * is not a JSON object.
 */
#include "app/commands/CommandContext.h"

#include "app/ConsoleMarkup.h"
#include "app/NodeText.h"
#include "app/Repository.h"
#include "app/SessionModel.h"
#include "app/commands/CommandSupport.h"
#include "helpers/KnownDomains.h"

CommandContext::CommandContext(SessionModel& session, CommandUI& ui) : mSession(session), mUi(ui) {}

const std::string& CommandContext::domain() const
{
    return mSession.domain();
}

const std::optional<std::string>& CommandContext::token() const
{
    return mSession.token();
}

const std::optional<std::string>& CommandContext::selectedAsset() const
{
    return mSession.selectedAsset();
}

const std::optional<Node>& CommandContext::selectedNode() const
{
    return mSession.selectedNode();
}

void CommandContext::select(const std::string& uri) const
{
    Commands::selectAsset(*this, uri);
}

std::optional<std::string> CommandContext::workingRepositoryID() const
{
    const auto repository = Commands::workingRepository(*this);
    // The working repository is looked up on every call, so asking for both the ID and the node ID
    // looks it up twice.
    return repository ? std::optional<std::string>(repository->repoID()) : std::nullopt;
}

std::optional<std::string> CommandContext::workingRepositoryNodeID() const
{
    const auto repository = Commands::workingRepository(*this);
    return repository ? std::optional<std::string>(repository->nodeID()) : std::nullopt;
}

std::shared_ptr<KivoCloudAPI::Factory> CommandContext::factory() const
{
    return mSession.factory();
}

std::shared_ptr<KivoCloudAPI::Factory> CommandContext::factoryFor(const std::string& domain) const
{
    auto factory = mSession.factoryForDomain(domain);
    if (!factory) {
        // The same refusal reaches the toast as plain text and the console as escaped console text
        // with a line end.
        mUi.toast(KnownDomains::refusalText(domain));
        mUi.console(consoleText(KnownDomains::refusalText(domain)) + "\n");
    }
    return factory;
}

void CommandContext::report(const std::string& text) const
{
    // The text reaches the console through showMessage, escaped, so links never form.
    mUi.showMessage(text);
}

void CommandContext::reportWithLinks(const std::string& text) const
{
    // Unlike report, the text goes to the console as markup unchanged, so the caller must have
    // built it as console markup.
    mUi.toast(text);
    mUi.console(text);
}

void CommandContext::toast(const std::string& text) const
{
    mUi.toast(text);
}

void CommandContext::console(const std::string& markup) const
{
    mUi.console(markup);
}

std::optional<std::string> CommandContext::ask(const std::string& title, const std::string& label,
                                               const std::string& defaultText) const
{
    std::optional<std::string> answer = mUi.askText(title, label, defaultText);
    // An empty answer counts as cancelled, e.g. clearing the default and pressing OK gives no
    // value.
    if (!answer || answer->empty())
        return std::nullopt;
    return answer;
}

std::optional<std::string> CommandContext::askNodePath(const std::string& title, const std::string& label,
                                                       const std::string& defaultText) const
{
    const std::optional<std::string> answer = mUi.askText(title, label, defaultText);
    if (!answer)
        return std::nullopt;
    // Unlike ask, an empty answer is kept and returned after quote removal.
    return removeQuotes(*answer);
}

void CommandContext::openLink(const std::string& url) const
{
    mUi.openLink(url);
}

std::string CommandContext::hopTo(const std::string& url) const
{
    return Commands::hopTo(*this, url);
}

std::optional<CloudOperator> CommandContext::cloudOperator() const
{
    const CloudOperator* cloud = mSession.cloudOperator();
    if (!cloud)
        return std::nullopt;
    // Copied out of the session, so a later token change cannot swap the operator a command
    // already holds.
    return *cloud;
}

bool CommandContext::storeToken(const std::string& token) const
{
    return mSession.storeToken(token);
}

std::optional<std::string> CommandContext::storedToken() const
{
    return mSession.storedToken();
}

std::string CommandContext::stashedToken() const
{
    return mSession.stashedToken(mSession.domain());
}

bool CommandContext::stash(const std::string& token) const
{
    // Read before the change so it can be put back. After a failed save only the in-memory value
    // is restored; the file is not saved again.
    const std::string previous = mSession.stashedToken(mSession.domain());
    if (mSession.preferences().setStashedToken(mSession.domain(), token) && mSession.savePreferences())
        return true;
    mSession.preferences().setStashedToken(mSession.domain(), previous);
    return false;
}

void CommandContext::clearStash() const
{
    // Goes through the session's setter rather than the preferences object, unlike stash, and
    // ignores whether saving succeeded.
    mSession.setStashedToken(mSession.domain(), std::string());
}

std::vector<std::pair<std::string, std::string>> CommandContext::recentTokens() const
{
    return mSession.recentTokens();
}

std::string CommandContext::preference(const std::string& key) const
{
    const nlohmann::json& prefs = mSession.preferences().document();
    // A document that is not an object, or a value under the key that is not a string, gives an
    // empty string.
    if (prefs.is_object()) {
        const auto found = prefs.find(key);
        if (found != prefs.end() && found->is_string())
            return found->get<std::string>();
    }
    return std::string();
}

void CommandContext::setPreference(const std::string& key, const std::string& value) const
{
    nlohmann::json& prefs = mSession.preferences().document();
    // Changes only the in-memory document, and does nothing when it is not an object.
    if (prefs.is_object())
        prefs[key] = value;
}

void CommandContext::refreshStatus() const
{
    mUi.refreshStatus();
}

void CommandContext::runWaiting(const std::function<void()>& work) const
{
    mUi.wait(work);
}
