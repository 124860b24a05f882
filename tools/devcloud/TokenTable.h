#pragma once

#include "tools/devcloud/PlatformRecords.h"
#include "tools/devcloud/SnapshotPart.h"

#include <map>
#include <string>
#include <vector>

namespace devcloud {

// The API tokens of a platform domain, valid or signed out, by token text.
class TokenTable : public SnapshotPart {
public:
    void clear() { mTokens.clear(); }
    // A token as a seed or snapshot holds it.
    void put(const TokenRecord& record) { mTokens[record.token] = record; }
    std::string issue(const std::string& userid, const std::string& logTag);
    TokenRecord* find(const std::string& token);
    // The user's valid tokens, oldest first.
    std::vector<TokenRecord> validOf(const std::string& userid) const;
    // Signs every token of the user out; returns how many were valid.
    int invalidateOf(const std::string& userid);
    const std::map<std::string, TokenRecord>& all() const { return mTokens; }

private:
    std::map<std::string, TokenRecord> mTokens;
};

} // namespace devcloud
