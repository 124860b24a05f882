#pragma once

#include "tools/devcloud/PlatformRecords.h"

#include <map>
#include <optional>
#include <string>

namespace devcloud {

// Hop links: short-lived links that sign a browser in on a host and then open a target. Not saved.
class HopTable {
public:
    void clear() { mHops.clear(); }
    // Returns the new link's ID; forgets expired links on the way.
    std::string add(const std::string& userid, const std::string& target, const std::string& recover);
    // The link, unless it is unknown or expired.
    std::optional<Hop> find(const std::string& id) const;

private:
    std::map<std::string, Hop> mHops;
};

} // namespace devcloud
