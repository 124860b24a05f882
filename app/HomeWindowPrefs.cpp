#include "app/HomeWindow.h"

#include "helpers/KnownDomains.h"
#include "helpers/NodeURI.h"

// The window keeps the state; the preferences component keeps the document and the file.

void HomeWindow::loadPrefs()
{
    std::optional<std::string> restored;
    mPrefs.loadPrefs(mDomain, mDomainList, [&restored](const std::string& uri) { restored = uri; });
    if (!restored)
        return;
    // A foreign one is refused at once, which sends nothing.
    if (!KnownDomains::isKnown(utils::getURIPlatformDomain(*restored), mDomainList, mDomain)) {
        setSelectedAsset(*restored);
        return;
    }
    // Kept as stored, and resolved once the window is up: nothing goes to the network before the first paint.
    mSelectedAsset = restored;
    afterFirstPaint([this, uri = *restored] {
        if (mSelectedAsset == uri && !mSelectedNode)
            setSelectedAsset(uri);
    });
}

bool HomeWindow::savePrefs()
{
    return mPrefs.savePrefs(mDomain, mDomainList, mSelectedAsset);
}

std::string HomeWindow::getWorkingRepositoryPrefs(const std::string& domain)
{
    return mPrefs.getWorkingRepositoryPrefs(domain, mDomain);
}

void HomeWindow::setWorkingRepositoryPrefs(const std::string& repoID, const std::string& domain)
{
    mPrefs.setWorkingRepositoryPrefs(repoID, domain, mDomain);
}

std::string HomeWindow::getStashedToken(const std::string& domain)
{
    return mPrefs.getStashedToken(domain);
}

// Saved at once: the stash may hold the real token behind a fake one, and a crash must not lose it.
void HomeWindow::setStashedToken(const std::string& domain, const std::string& token)
{
    if (mPrefs.setStashedToken(domain, token))
        savePrefs();
}

void HomeWindow::addRecentToken(const std::string& domain, const std::string& token)
{
    if (mPrefs.addRecentToken(domain, token))
        savePrefs();
}

void HomeWindow::updateRecentToken(const std::string& domain, const std::string& token, bool isAuthenticated,
                                   const std::optional<std::string>& email)
{
    // Saved when it changed, as the other records are; a refresh that finds the same answer writes nothing.
    if (mPrefs.updateRecentToken(domain, token, isAuthenticated, email))
        savePrefs();
}

std::vector<std::pair<std::string, std::string>> HomeWindow::getRecentTokens() const
{
    return mPrefs.getRecentTokens(mDomain);
}
