#pragma once

#include "app/Node.h"
#include "app/Preferences.h"

#include <QObject>

#include <cstdint>
#include <ctime>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CloudOperator;
class Repository;

namespace SSO {
class TokenStorage;
} // namespace SSO

namespace KivoCloudAPI {
class Factory;
} // namespace KivoCloudAPI

// The working state of the session, without widgets. The home window renders it and forwards the user's actions;
// the "..." commands, a later launch's hand-over and the status workers reach the state through it, never through
// the window.
//
// Who owns what:
// - this model: the current domain and the domain list; the current domain's token storage and its watch; the
//   token read at the last status refresh, and the service factory, cloud operator and working repository built on
//   it; the selected asset and node; the preferences document and its file; the status refresh generations; the
//   sign-in requests, each bound to the domain it was started for;
// - the home window: the widgets, the sign-in dialog (the view of one sign-in request), toasts and the console.
//
// Threads: the thread that made it (the GUI thread) only, signals included. Workers get copies (domain, token) and
// hand their results back to that thread, where isCurrentStatus() drops what a newer refresh superseded.
class SessionModel : public QObject {
    Q_OBJECT
public:
    enum class SignInOutcome { SignedIn, Cancelled, Failed };
    // A sign-in started for `domain`; its token goes to that domain whatever is current when it arrives.
    struct SignInRequest {
        uint64_t id = 0;
        std::string domain;
    };

    // On the first built-in domain and the built-in list; loadPreferences() then applies the stored ones.
    explicit SessionModel(QObject* parent = nullptr);
    ~SessionModel() override;

    // Domain and domain list.
    const std::string& domain() const { return mDomain; }
    const std::vector<std::string>& domainList() const { return mDomainList; }
    // Whether the stored token may go to `domain` (KnownDomains, with this list and the current domain).
    bool isKnownDomain(const std::string& domain) const;
    // Appends `domain` to the list when missing.
    void addDomain(const std::string& domain);
    // Makes `domain` current with a fresh, watched token storage; emits domainChanged. The current one: nothing.
    void selectDomain(const std::string& domain);
    // A fresh, watched token storage for the current domain (at start, once the stored domain is known).
    void openTokenStorage();

    // Token. The session's token is the one read by the last reloadToken(); the file may hold a newer one.
    const std::optional<std::string>& token() const { return mToken; }
    // Reads the current domain's token file into the session; drops what was built on the previous token (factory,
    // working repository) and makes the cloud operator of the new one.
    const std::optional<std::string>& reloadToken();
    // What the token file holds now.
    std::optional<std::string> storedToken() const;
    // SetToken, or DeleteToken for an empty `token`, on the current domain's file. A failure is announced with
    // userMessage and stays in tokenStoreError() until a token is stored.
    bool storeToken(const std::string& token);
    bool deleteToken();
    const std::string& tokenStoreError() const { return mTokenStoreError; }
    // Why the token folder is not used (empty when it is fine).
    std::string tokenFolderProblem() const;

    // Service factory of the current domain and session token, built on first use after each reloadToken().
    std::shared_ptr<KivoCloudAPI::Factory>& factory();
    // A new factory for another domain with that domain's stored token; null for a domain the deployment does not
    // know (no request may leave for it).
    std::shared_ptr<KivoCloudAPI::Factory> factoryForDomain(const std::string& domain) const;
    // Null when signed out.
    const CloudOperator* cloudOperator() const { return mCloudOperator.get(); }

    // Selection: the asset (node URI) and, once the repository service described it, its node.
    const std::optional<std::string>& selectedAsset() const { return mSelectedAsset; }
    const std::optional<Node>& selectedNode() const { return mSelectedNode; }
    void setSelectedAsset(const std::string& uri);
    void setSelectedNode(const Node& node);
    void clearSelection();
    // The job-server repository of the current domain; may stay null.
    std::shared_ptr<Repository>& workingRepository() { return mWorkingRepository; }

    // Preferences document and file.
    Preferences& preferences() { return mPrefs; }
    const Preferences& preferences() const { return mPrefs; }
    // Applies the stored domain, list and selected asset URI (handed to `restored`, not selected).
    void loadPreferences(const std::function<void(const std::string& uri)>& restored);
    // False when nothing was written.
    bool savePreferences();
    std::string workingRepositoryPreference(const std::string& domain) const;
    void setWorkingRepositoryPreference(const std::string& repoID, const std::string& domain);
    std::string stashedToken(const std::string& domain) const;
    // Saved at once: the stash may hold the real token behind a fake one, and a crash must not lose it.
    void setStashedToken(const std::string& domain, const std::string& token);
    void addRecentToken(const std::string& domain, const std::string& token);
    void updateRecentToken(const std::string& domain, const std::string& token, bool isAuthenticated,
                           const std::optional<std::string>& email);
    std::vector<std::pair<std::string, std::string>> recentTokens() const;

    // Status refreshes: each one gets a generation; a result is shown only while its generation is the newest.
    uint64_t beginStatusRefresh() { return ++mStatusGeneration; }
    uint64_t statusGeneration() const { return mStatusGeneration; }
    bool isCurrentStatus(uint64_t generation) const { return generation == mStatusGeneration; }
    // The newest refresh's result, for `domain`, is shown; emits statusChanged.
    void statusShown(const std::string& domain);
    bool statusRefreshPending() const { return mStatusShown != mStatusGeneration; }
    // The domain of the last status shown.
    const std::string& statusDomain() const { return mStatusDomain; }
    // What a domain's last shown refresh found; other programs read it over the bus, so it never holds the token.
    struct StatusRecord {
        bool hasToken = false;
        bool signedIn = false;
        // The platform answered that the token is not valid (not merely unreachable).
        bool rejected = false;
        std::string login;
        std::string email;
        std::string sessionId;
        std::time_t checked = 0;
    };
    // Kept for `domain` before statusShown() announces it.
    void recordStatus(const std::string& domain, const StatusRecord& record) { mStatusRecords[domain] = record; }
    // Null when no refresh of `domain` was shown yet.
    const StatusRecord* lastStatus(const std::string& domain) const
    {
        const auto found = mStatusRecords.find(domain);
        return found == mStatusRecords.end() ? nullptr : &found->second;
    }

    // Sign-in requests.
    SignInRequest beginSignIn();
    // The request's token: stored in its domain's file (the current storage while that domain is current) and
    // recorded among its recent tokens, even when it could not be stored. Emits signInFinished.
    void finishSignIn(const SignInRequest& request, const std::string& token);
    // Emits signInFinished for a request that yields no token.
    void abandonSignIn(const SignInRequest& request, SignInOutcome outcome, const std::string& reason = {});

Q_SIGNALS:
    void domainChanged(const std::string& domain);
    // The current domain's token file changed (another program, or a sign-in); the session's token is not reread.
    void tokenFileChanged();
    void statusChanged(uint64_t generation);
    void selectionChanged();
    void signInFinished(const std::string& domain, SessionModel::SignInOutcome outcome, const std::string& reason);
    // A sentence for the user (a token that could not be stored).
    void userMessage(const std::string& text);

private:
    std::string mDomain;
    std::vector<std::string> mDomainList;
    std::unique_ptr<SSO::TokenStorage> mTokenStorage;
    std::optional<std::string> mToken;
    std::string mTokenStoreError;
    std::shared_ptr<KivoCloudAPI::Factory> mFactory;
    std::unique_ptr<CloudOperator> mCloudOperator;
    std::optional<std::string> mSelectedAsset;
    std::optional<Node> mSelectedNode;
    std::shared_ptr<Repository> mWorkingRepository;
    Preferences mPrefs;
    uint64_t mStatusGeneration = 0;
    uint64_t mStatusShown = 0;
    std::string mStatusDomain;
    std::map<std::string, StatusRecord> mStatusRecords;
    uint64_t mSignInRequests = 0;
};

// The built-in domain list; the first entry is the default domain. Read once per process.
const std::vector<std::string>& defaultDomains();
