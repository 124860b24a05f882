#include "app/HomeWindow.h"

// The window keeps the state; the preferences component keeps the document and the file.

void HomeWindow::loadPrefs()
{
    mPrefs.loadPrefs(mDomain, mDomainList, [this](const std::string& uri) { setSelectedAsset(uri); });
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
    mPrefs.updateRecentToken(domain, token, isAuthenticated, email);
}

std::vector<std::pair<std::string, std::string>> HomeWindow::getRecentTokens() const
{
    return mPrefs.getRecentTokens(mDomain);
}
