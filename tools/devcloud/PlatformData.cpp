/*
 * Finds the user behind a token or web-session cookie, and derives whether the domain's saved data
 * changed by combining the changed flags of the tokens, web sessions, preferences and tree tables.
 */
#include "tools/devcloud/PlatformData.h"

#include "tools/devcloud/Clock.h"

namespace devcloud {

const User* PlatformData::userForToken(const std::string& token)
{
    TokenRecord* rec = tokens.find(token);
    if (!rec || !rec->valid)
        return nullptr;
    // Looking a user up through a token counts as use of that token.
    rec->refreshTime = Clock::now();
    return users.find(rec->userid);
}

const User* PlatformData::userForWebSession(const std::string& cookie) const
{
    std::optional<std::string> userid = webSessions.userOf(cookie);
    return userid ? users.find(*userid) : nullptr;
}

bool PlatformData::dirty() const
{
    // Users, organizations, hops and uploads are not consulted here.
    return tokens.changed() || webSessions.changed() || preferences.changed() || tree.changed();
}

void PlatformData::markDirty()
{
    tokens.markChanged();
    webSessions.markChanged();
    preferences.markChanged();
    tree.markChanged();
}

void PlatformData::markClean()
{
    tokens.markSaved();
    webSessions.markSaved();
    preferences.markSaved();
    tree.markSaved();
}

} // namespace devcloud
