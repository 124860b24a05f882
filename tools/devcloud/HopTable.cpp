/*
 * Keeps hop links in a map from a random ID to a record that expires ten minutes after it is made.
 * add prunes expired entries; find does not erase them but refuses them, so an expired link is not
 * returned even before it is pruned.
 */
#include "tools/devcloud/HopTable.h"

#include "tools/devcloud/Clock.h"
#include "tools/devcloud/PlatformText.h"

#include <iterator>

namespace devcloud {
namespace {

constexpr int64_t kHopLifetimeSec = 600;

} // namespace

std::string HopTable::add(const std::string& userid, const std::string& target, const std::string& recover)
{
    int64_t t = Clock::epochSeconds();
    for (auto it = mHops.begin(); it != mHops.end();)
        it = it->second.expires < t ? mHops.erase(it) : std::next(it);
    std::string id = "h" + randomHex(16);
    mHops[id] = Hop{userid, target, recover, t + kHopLifetimeSec};
    return id;
}

std::optional<Hop> HopTable::find(const std::string& id) const
{
    auto it = mHops.find(id);
    if (it == mHops.end() || it->second.expires < Clock::epochSeconds())
        return std::nullopt;
    return it->second;
}

} // namespace devcloud
