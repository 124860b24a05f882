/*
 * Holds the window's session state: current domain and domain list, the token storage for the
 * current domain, the token read from it, the API factory built from that token, the selection and
 * the preferences. Changes are announced through Qt signals. reloadToken rereads the token and
 * drops the factory and working repository, so factory() rebuilds them for the new token on its
 * next call. Preference setters forward to Preferences with the model's domain state and save at
 * once when the document changed. A sign-in captures its domain when it begins and stores the
 * resulting token for that domain even if the user switched domains meanwhile.
 */
#include "app/SessionModel.h"

#include "app/Repository.h"
#include "cloudapi/CloudOperator.h"
#include "cloudapi/Factory.h"
#include "helpers/DeploymentConfig.h"
#include "helpers/KnownDomains.h"
#include "sso/TokenStorage.h"

// Built once; the constructor takes front(), so the built-in list must not be empty.
const std::vector<std::string>& defaultDomains()
{
    static const std::vector<std::string> sDomains = Deployment::builtInDomains();
    return sDomains;
}

SessionModel::SessionModel(QObject* parent)
    : QObject(parent)
    , mDomain(defaultDomains().front())
    , mDomainList(defaultDomains())
{
}

SessionModel::~SessionModel() = default;

bool SessionModel::isKnownDomain(const std::string& domain) const
{
    return KnownDomains::isKnown(domain, mDomainList, mDomain);
}

void SessionModel::addDomain(const std::string& domain)
{
    // Linear search keeps duplicates out; new domains go to the end and the order is kept.
    for (const std::string& listed : mDomainList) {
        if (listed == domain)
            return;
    }
    mDomainList.push_back(domain);
}

void SessionModel::selectDomain(const std::string& domain)
{
    // Returns early only when storage is already open, so the first selection of the starting
    // domain still opens storage and emits domainChanged.
    if (domain == mDomain && mTokenStorage)
        return;
    mDomain = domain;
    openTokenStorage();
    Q_EMIT domainChanged(mDomain);
}

void SessionModel::openTokenStorage()
{
    // Replacing the storage drops the old one together with its change callback.
    mTokenStorage = std::make_unique<SSO::TokenStorage>(mDomain);
    mTokenStoreError.clear();
    // The new token value is ignored; listeners read the token again themselves.
    mTokenStorage->SetTokenChangedCallback([this](std::optional<std::string>) { Q_EMIT tokenFileChanged(); });
}

const std::optional<std::string>& SessionModel::reloadToken()
{
    mToken = mTokenStorage ? mTokenStorage->GetToken() : std::nullopt;
    mFactory.reset();
    // Cleared along with the factory, since both belong to the previous token.
    mWorkingRepository.reset();
    if (mToken)
        mCloudOperator = std::make_unique<CloudOperator>(mDomain, *mToken);
    return mToken;
}

std::optional<std::string> SessionModel::storedToken() const
{
    return mTokenStorage ? mTokenStorage->GetToken() : std::nullopt;
}

bool SessionModel::storeToken(const std::string& token)
{
    // An empty token means deletion. The storage must be open, as selectDomain does.
    const bool stored = token.empty() ? mTokenStorage->DeleteToken() : mTokenStorage->SetToken(token);
    mTokenStoreError = stored ? std::string() : "The token could not be stored. " + mTokenStorage->LastError();
    if (!stored)
        Q_EMIT userMessage(mTokenStoreError);
    return stored;
}

bool SessionModel::deleteToken()
{
    return mTokenStorage->DeleteToken();
}

std::string SessionModel::tokenFolderProblem() const
{
    return mTokenStorage ? mTokenStorage->Problem() : std::string();
}

std::shared_ptr<KivoCloudAPI::Factory>& SessionModel::factory()
{
    // Built on first use; with no token it gets an empty string.
    if (!mFactory)
        mFactory = std::make_shared<KivoCloudAPI::Factory>(mDomain, mToken.value_or(std::string()));
    return mFactory;
}

std::shared_ptr<KivoCloudAPI::Factory> SessionModel::factoryForDomain(const std::string& domain) const
{
    // Unknown domains get nullptr; a known one has its token file read afresh on each call.
    if (!isKnownDomain(domain))
        return nullptr;
    std::optional<std::string> token = SSO::TokenStorage(domain).GetToken();
    return std::make_shared<KivoCloudAPI::Factory>(domain, token.value_or(std::string()));
}

void SessionModel::setSelectedAsset(const std::string& uri)
{
    mSelectedAsset = uri;
    Q_EMIT selectionChanged();
}

void SessionModel::setSelectedNode(const Node& node)
{
    mSelectedNode = node;
    Q_EMIT selectionChanged();
}

void SessionModel::clearSelection()
{
    mSelectedAsset.reset();
    mSelectedNode.reset();
    Q_EMIT selectionChanged();
}

void SessionModel::loadPreferences(const std::function<void(const std::string& uri)>& restored)
{
    mPrefs.loadPrefs(mDomain, mDomainList, restored);
}

bool SessionModel::savePreferences()
{
    return mPrefs.savePrefs(mDomain, mDomainList, mSelectedAsset);
}

std::string SessionModel::workingRepositoryPreference(const std::string& domain) const
{
    return mPrefs.getWorkingRepositoryPrefs(domain, mDomain);
}

void SessionModel::setWorkingRepositoryPreference(const std::string& repoID, const std::string& domain)
{
    mPrefs.setWorkingRepositoryPrefs(repoID, domain, mDomain);
}

std::string SessionModel::stashedToken(const std::string& domain) const
{
    return mPrefs.getStashedToken(domain);
}

void SessionModel::setStashedToken(const std::string& domain, const std::string& token)
{
    // Saved only when the document changed.
    if (mPrefs.setStashedToken(domain, token))
        savePreferences();
}

void SessionModel::addRecentToken(const std::string& domain, const std::string& token)
{
    if (mPrefs.addRecentToken(domain, token))
        savePreferences();
}

void SessionModel::updateRecentToken(const std::string& domain, const std::string& token, bool isAuthenticated,
                                     const std::optional<std::string>& email)
{
    // Saved when it changed, as the other records are; a refresh that finds the same answer writes nothing.
    if (mPrefs.updateRecentToken(domain, token, isAuthenticated, email))
        savePreferences();
}

std::vector<std::pair<std::string, std::string>> SessionModel::recentTokens() const
{
    return mPrefs.getRecentTokens(mDomain);
}

void SessionModel::statusShown(const std::string& domain)
{
    // The generation shown is recorded, and statusChanged carries it to listeners.
    mStatusShown = mStatusGeneration;
    mStatusDomain = domain;
    Q_EMIT statusChanged(mStatusShown);
}

SessionModel::SignInRequest SessionModel::beginSignIn()
{
    // Request numbers only grow; the domain is fixed here so a later domain switch cannot redirect
    // the token.
    return SignInRequest{++mSignInRequests, mDomain};
}

void SessionModel::finishSignIn(const SignInRequest& request, const std::string& token)
{
    // Recorded either way, so a token that could not be stored is not lost.
    if (request.domain == mDomain) {
        // The current domain goes through storeToken, which keeps mTokenStoreError; any other
        // domain gets a temporary storage and only a user message on failure.
        storeToken(token);
    } else {
        SSO::TokenStorage storage(request.domain);
        if (!(token.empty() ? storage.DeleteToken() : storage.SetToken(token)))
            Q_EMIT userMessage("The token could not be stored. " + storage.LastError());
    }
    // The recent record is added and SignedIn is reported even when storing the token failed.
    addRecentToken(request.domain, token);
    Q_EMIT signInFinished(request.domain, SignInOutcome::SignedIn, std::string());
}

void SessionModel::abandonSignIn(const SignInRequest& request, SignInOutcome outcome, const std::string& reason)
{
    // Nothing is stored; only listeners hear the outcome and reason.
    Q_EMIT signInFinished(request.domain, outcome, reason);
}
