/*
 * Keeps preferences in one ordered map whose key joins org, user and app with newlines. forEach
 * splits those keys apart again. set and erase mark the table changed for its snapshot.
 */
#include "tools/devcloud/PreferenceTable.h"

namespace devcloud {
namespace {

std::string prefKey(const std::string& org, const std::string& userid, const std::string& app)
{
    return org + "\n" + userid + "\n" + app;
}

} // namespace

nlohmann::json* PreferenceTable::find(const std::string& org, const std::string& userid, const std::string& app)
{
    auto it = mPreferences.find(prefKey(org, userid, app));
    // The pointer refers into the map and serves until that entry is erased or the table is
    // cleared.
    return it == mPreferences.end() ? nullptr : &it->second;
}

void PreferenceTable::set(const std::string& org, const std::string& userid, const std::string& app,
                          nlohmann::json value)
{
    mPreferences[prefKey(org, userid, app)] = std::move(value);
    markChanged();
}

bool PreferenceTable::erase(const std::string& org, const std::string& userid, const std::string& app)
{
    markChanged();
    return mPreferences.erase(prefKey(org, userid, app)) > 0;
}

void PreferenceTable::forEach(const Visitor& visit) const
{
    for (const auto& [key, value] : mPreferences) {
        // a and b are the two separators: for "o\nu\napp" they are 1 and 3, giving "o", "u" and
        // "app".
        size_t a = key.find('\n'), b = key.find('\n', a + 1);
        visit(key.substr(0, a), key.substr(a + 1, b - a - 1), key.substr(b + 1), value);
    }
}

} // namespace devcloud
