#include "app/HomeWindow.h"

#include "helpers/NodeURI.h"

// The session model keeps the state, the document and the file; these are the window's names for its calls.

void HomeWindow::loadPrefs()
{
    std::optional<std::string> restored;
    mSession->loadPreferences([&restored](const std::string& uri) { restored = uri; });
    if (!restored)
        return;
    // A foreign one is refused at once, which sends nothing.
    if (!mSession->isKnownDomain(utils::getURIPlatformDomain(*restored))) {
        setSelectedAsset(*restored);
        return;
    }
    // Kept as stored, and resolved once the window is up: nothing goes to the network before the first paint.
    mSession->setSelectedAsset(*restored);
    afterFirstPaint([this, uri = *restored] {
        if (mSession->selectedAsset() == uri && !mSession->selectedNode())
            setSelectedAsset(uri);
    });
}

bool HomeWindow::savePrefs()
{
    return mSession->savePreferences();
}

std::string HomeWindow::getWorkingRepositoryPrefs(const std::string& domain)
{
    return mSession->workingRepositoryPreference(domain);
}

void HomeWindow::setWorkingRepositoryPrefs(const std::string& repoID, const std::string& domain)
{
    mSession->setWorkingRepositoryPreference(repoID, domain);
}

std::string HomeWindow::getStashedToken(const std::string& domain)
{
    return mSession->stashedToken(domain);
}

void HomeWindow::setStashedToken(const std::string& domain, const std::string& token)
{
    mSession->setStashedToken(domain, token);
}

void HomeWindow::addRecentToken(const std::string& domain, const std::string& token)
{
    mSession->addRecentToken(domain, token);
}

void HomeWindow::updateRecentToken(const std::string& domain, const std::string& token, bool isAuthenticated,
                                   const std::optional<std::string>& email)
{
    mSession->updateRecentToken(domain, token, isAuthenticated, email);
}

std::vector<std::pair<std::string, std::string>> HomeWindow::getRecentTokens() const
{
    return mSession->recentTokens();
}
