/*
 * Issues, looks up, lists and signs out API tokens kept in a map keyed by token text. issue and
 * invalidateOf call markChanged so snapshot saving sees the change. find returns a pointer into
 * the map that callers edit in place.
 */
#include "tools/devcloud/TokenTable.h"

#include "tools/devcloud/Clock.h"
#include "tools/devcloud/PlatformText.h"

#include <algorithm>

namespace devcloud {

std::string TokenTable::issue(const std::string& userid, const std::string& logTag)
{
    TokenRecord rec;
    rec.token = "kdc" + randomHex(24);
    rec.userid = userid;
    rec.sessionId = "s-" + randomHex(8);
    rec.logTag = logTag;
    rec.creationTime = rec.refreshTime = Clock::now();
    // The map keys on the token text, so a repeated text would replace the earlier record.
    mTokens[rec.token] = rec;
    markChanged();
    return rec.token;
}

TokenRecord* TokenTable::find(const std::string& token)
{
    auto it = mTokens.find(token);
    // The pointer stays valid until that entry is erased or the table is cleared.
    return it == mTokens.end() ? nullptr : &it->second;
}

std::vector<TokenRecord> TokenTable::validOf(const std::string& userid) const
{
    std::vector<TokenRecord> out;
    for (const auto& [tok, rec] : mTokens)
        if (rec.userid == userid && rec.valid)
            out.push_back(rec);
    // The map iterates in token-text order, so this sort is what puts the oldest first.
    std::sort(out.begin(), out.end(),
              [](const TokenRecord& a, const TokenRecord& b) { return a.creationTime < b.creationTime; });
    return out;
}

int TokenTable::invalidateOf(const std::string& userid)
{
    int count = 0;
    for (auto& [tok, rec] : mTokens) {
        // Tokens already signed out are skipped, so they are not counted again.
        if (rec.userid == userid && rec.valid) {
            rec.valid = false;
            ++count;
        }
    }
    markChanged();
    return count;
}

} // namespace devcloud
