#pragma once

#include "app/Node.h"
#include "app/commands/CommandUI.h"
#include "cloudapi/APIRet.h"
#include "cloudapi/CloudOperator.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class SessionModel;

namespace KivoCloudAPI {
class Factory;
}

// What a command works with: the session model's state and a user interface. Reads the state when asked, not when
// made, so a command sees a token or selection that changed while it waited. A copy refers to the same two; both
// must outlive it. GUI thread only.
class CommandContext {
public:
    CommandContext(SessionModel& session, CommandUI& ui);

    SessionModel& session() const { return mSession; }
    CommandUI& ui() const { return mUi; }

    const std::string& domain() const;
    const std::optional<std::string>& token() const;
    const std::optional<std::string>& selectedAsset() const;
    // The selected asset as the repository service described it; no value when it never resolved.
    const std::optional<Node>& selectedNode() const;
    // Selects the asset of a node URI (a domain the deployment does not know selects nothing).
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

    // The user interface's showMessage: a toast, then the text in the console, where it never forms links.
    void report(const std::string& text) const;
    // As report, for text whose console links were made by consoleLink and every other piece by consoleText.
    void reportWithLinks(const std::string& text) const;
    // A failed call as "<status>, response body: <body>", reported.
    template <typename T>
    void showError(const KivoCloudAPI::APIRet<T>& result) const
    {
        report(KivoCloudAPI::ToErrorMessage(result));
    }
    void toast(const std::string& text) const;
    // Console markup appended as it is; adds no line end.
    void console(const std::string& markup) const;

    // A line of text; no value when cancelled or left empty.
    std::optional<std::string> ask(const std::string& title, const std::string& label,
                                   const std::string& defaultText) const;
    // A node path; one pair of enclosing quotes is dropped. No value when cancelled.
    std::optional<std::string> askNodePath(const std::string& title, const std::string& label,
                                           const std::string& defaultText) const;

    void openLink(const std::string& url) const;
    // A signed-in hop link for `url` once a production token exists, else `url` itself (also when the service
    // answers with anything but a web address).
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

    // Starts a refresh of the sign-in status.
    void refreshStatus() const;

    // The user interface's wait: `work` off the GUI thread, cancellable.
    void runWaiting(const std::function<void()>& work) const;
    template <typename Call>
    auto waitFor(Call&& call) const -> decltype(call())
    {
        using Result = decltype(call());
        std::optional<Result> result;
        runWaiting([&] { result.emplace(call()); });
        return std::move(*result);
    }

    // What counts as a failed call: not ok(), or also a 200 answer that could not be decoded.
    enum class Accept { Ok, Decoded };
    // The steps most commands take: nothing without a factory (the user was told why), else `request(*factory)`
    // waited for; a failed answer is shown and gives no value.
    template <typename Request>
    auto call(const std::shared_ptr<KivoCloudAPI::Factory>& factory, Request&& request,
              Accept accept = Accept::Ok) const -> std::optional<decltype(request(*factory))>
    {
        if (!factory)
            return std::nullopt;
        auto result = waitFor([&] { return request(*factory); });
        if (!result.ok() || (accept == Accept::Decoded && result.exception)) {
            showError(result);
            return std::nullopt;
        }
        return result;
    }

private:
    SessionModel& mSession;
    CommandUI& mUi;
};
