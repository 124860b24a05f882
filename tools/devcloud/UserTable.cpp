/*
 * Looks up seeded users by ID in the map, or by login or email through a scan in user ID order.
 */
#include "tools/devcloud/UserTable.h"

namespace devcloud {

const User* UserTable::find(const std::string& userid) const
{
    auto it = mUsers.find(userid);
    return it == mUsers.end() ? nullptr : &it->second;
}

const User* UserTable::byLogin(const std::string& login) const
{
    for (const auto& [id, user] : mUsers)
        if (user.login == login || (!user.email.empty() && user.email == login))
            return &user;
    return nullptr;
}

} // namespace devcloud
