#pragma once

#include "app/Node.h"
#include "app/commands/CommandRunner.h"
#include "cloudapi/CloudOperator.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class HomeWindow;
class QWidget;

namespace KivoCloudAPI {
class Factory;
}

// What a command may use of the home window. Reads the window's state when asked, not when made, so a command
// sees a token or selection that changed while it waited, as it would reading the window itself. GUI thread only.
class CommandContext {
public:
    explicit CommandContext(HomeWindow& window);

    const std::string& domain() const;
    const std::optional<std::string>& token() const;
    const std::optional<std::string>& selectedAsset() const;
    // The selected asset as the repository service described it; no value when it never resolved.
    const std::optional<Node>& selectedNode() const;
    // Selects the asset of a node URI, as the window does (a domain the deployment does not know selects nothing).
    void select(const std::string& uri) const;

    // The working repository of the current domain and its node, chosen by the user once when none is stored; no
    // value when there is none.
    std::optional<std::string> workingRepositoryID() const;
    std::optional<std::string> workingRepositoryNodeID() const;

    // Service factory of the current domain and token.
    std::shared_ptr<KivoCloudAPI::Factory> factory() const;
    // A factory for another domain with that domain's stored token; null, after telling the user, for a domain the
    // deployment does not know.
    std::shared_ptr<KivoCloudAPI::Factory> factoryFor(const std::string& domain) const;

    void toast(const std::string& text) const;
    // A toast, then the text in the console, where it never forms links (it quotes server and user text).
    void report(const std::string& text) const;
    // As report, for text whose console links were made by consoleLink and every other piece by consoleText.
    void reportWithLinks(const std::string& text) const;
    // Console markup appended as it is; adds no line end.
    void console(const std::string& markup) const;

    // A line of text asked in a dialog over the window; no value when cancelled or left empty.
    std::optional<std::string> ask(const std::string& title, const std::string& label,
                                   const std::string& defaultText) const;
    // Parent of a command's dialogs and owner of its connections.
    QWidget* parentWidget() const;

    // A node path asked in a dialog over the window; one pair of enclosing quotes is dropped. No value when
    // cancelled.
    std::optional<std::string> askNodePath(const std::string& title, const std::string& label,
                                           const std::string& defaultText) const;

    // A web address in the desktop's browser; other schemes are refused with a console line.
    void openLink(const std::string& url) const;
    // A signed-in hop link for `url` when the token service makes one, else `url` itself.
    std::string hopTo(const std::string& url) const;

    // A copy of the cloud operator of the current domain and token, so a token change while it runs cannot
    // replace it; no value when signed out.
    std::optional<CloudOperator> cloudOperator() const;

    // Makes `token` the live token of the current domain; false, after telling the user, when it was not stored.
    bool storeToken(const std::string& token) const;
    // What the token file holds for the current identity provider now.
    std::optional<std::string> storedToken() const;
    // The token put aside for the current domain; empty when there is none.
    std::string stashedToken() const;
    // Puts `token` aside for the current domain and saves the preferences; when either fails the previous stash
    // comes back and the answer is false.
    bool stash(const std::string& token) const;
    // Empties the current domain's stash and saves the preferences.
    void clearStash() const;
    // The recent-token records of the current identity provider: token and the text that shows it.
    std::vector<std::pair<std::string, std::string>> recentTokens() const;
    // A string of the preferences document; empty when missing or not a string.
    std::string preference(const std::string& key) const;
    // Sets a string of the preferences document; it is saved with the other preferences.
    void setPreference(const std::string& key, const std::string& value) const;

    // Starts a refresh of the sign-in status line.
    void refreshStatus() const;

    // The runner's wait (Commands::runWaiting) on this window.
    void runWaiting(const std::function<void()>& work) const;
    template <typename Call>
    auto waitFor(Call&& call) const -> decltype(call())
    {
        return Commands::waitFor(mWindow, std::forward<Call>(call));
    }

private:
    HomeWindow& mWindow;
};
