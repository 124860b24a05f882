#pragma once

#include "tools/devcloud/OrganizationTable.h"
#include "tools/devcloud/RepositoryTree.h"
#include "tools/devcloud/UserTable.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace devcloud {

// The search index's documents that a user may find: one per node of every repository the user sees (only of
// `repoFilter` when it is given), and one per user of the domain when no repository is named.
std::vector<nlohmann::json> searchDocuments(const RepositoryTree& tree, const UserTable& users,
                                            const OrganizationTable& organizations, const User& user,
                                            const std::string& repoFilter);

} // namespace devcloud
