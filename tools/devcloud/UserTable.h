#pragma once

#include "tools/devcloud/PlatformRecords.h"

#include <map>
#include <string>

namespace devcloud {

// The people of a platform domain, by user ID. They come from the seed only.
class UserTable {
public:
    void clear() { mUsers.clear(); }
    void add(const User& user) { mUsers[user.userid] = user; }
    const User* find(const std::string& userid) const;
    // The user who signs in with this login or email address.
    const User* byLogin(const std::string& login) const;
    const std::map<std::string, User>& all() const { return mUsers; }

private:
    std::map<std::string, User> mUsers;
};

} // namespace devcloud
