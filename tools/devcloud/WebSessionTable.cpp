/*
 * Maps browser session cookie values to user IDs. start and endAllOf mark the table changed for
 * snapshots, and userOf gives nothing for an unknown cookie.
 */
#include "tools/devcloud/WebSessionTable.h"

#include "tools/devcloud/PlatformText.h"

#include <iterator>

namespace devcloud {

std::string WebSessionTable::start(const std::string& userid)
{
    std::string cookie = "ws" + randomHex(20);
    mSessions[cookie] = userid;
    markChanged();
    return cookie;
}

std::optional<std::string> WebSessionTable::userOf(const std::string& cookie) const
{
    auto it = mSessions.find(cookie);
    if (it == mSessions.end())
        return std::nullopt;
    return it->second;
}

void WebSessionTable::endAllOf(const std::string& userid)
{
    for (auto it = mSessions.begin(); it != mSessions.end();)
        it = it->second == userid ? mSessions.erase(it) : std::next(it);
    markChanged();
}

} // namespace devcloud
