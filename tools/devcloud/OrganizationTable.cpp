/*
 * Finds organizations by account number through the map. Finding one by repository ID is a linear
 * scan that returns the first match in account-number order. Membership checks the account number
 * against the user's own list, and userSeesRepo combines the two.
 */
#include "tools/devcloud/OrganizationTable.h"

#include <algorithm>

namespace devcloud {

const Organization* OrganizationTable::find(const std::string& accountNumber) const
{
    auto it = mOrganizations.find(accountNumber);
    return it == mOrganizations.end() ? nullptr : &it->second;
}

const Organization* OrganizationTable::byRepo(const std::string& repoid) const
{
    for (const auto& [account, org] : mOrganizations)
        if (org.repoid == repoid)
            return &org;
    return nullptr;
}

bool OrganizationTable::hasMember(const User& user, const std::string& accountNumber)
{
    return std::find(user.organizations.begin(), user.organizations.end(), accountNumber) != user.organizations.end();
}

bool OrganizationTable::userSeesRepo(const User& user, const std::string& repoid) const
{
    const Organization* org = byRepo(repoid);
    return org && hasMember(user, org->accountNumber);
}

} // namespace devcloud
