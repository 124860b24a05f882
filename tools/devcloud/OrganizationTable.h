#pragma once

#include "tools/devcloud/PlatformRecords.h"

#include <map>
#include <string>

namespace devcloud {

// The organizations of a platform domain, by account number, each with its one repository. They come from the
// seed only.
class OrganizationTable {
public:
    void clear() { mOrganizations.clear(); }
    void add(const Organization& org) { mOrganizations[org.accountNumber] = org; }
    const Organization* find(const std::string& accountNumber) const;
    const Organization* byRepo(const std::string& repoid) const;
    const std::map<std::string, Organization>& all() const { return mOrganizations; }

    static bool hasMember(const User& user, const std::string& accountNumber);
    // Whether the user belongs to the organization that owns the repository.
    bool userSeesRepo(const User& user, const std::string& repoid) const;

private:
    std::map<std::string, Organization> mOrganizations;
};

} // namespace devcloud
