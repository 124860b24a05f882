#pragma once

#include "tools/devcloud/SnapshotPart.h"

#include <map>
#include <optional>
#include <string>

namespace devcloud {

// Browser sessions behind the "DIREVIDODEDE" cookie: cookie value -> user ID.
class WebSessionTable : public SnapshotPart {
public:
    void clear() { mSessions.clear(); }
    // A session as a seed or snapshot holds it.
    void put(const std::string& cookie, const std::string& userid) { mSessions[cookie] = userid; }
    // Returns the new cookie value.
    std::string start(const std::string& userid);
    std::optional<std::string> userOf(const std::string& cookie) const;
    void endAllOf(const std::string& userid);
    const std::map<std::string, std::string>& all() const { return mSessions; }

private:
    std::map<std::string, std::string> mSessions;
};

} // namespace devcloud
