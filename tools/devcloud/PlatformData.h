#pragma once

#include "tools/devcloud/HopTable.h"
#include "tools/devcloud/OrganizationTable.h"
#include "tools/devcloud/PreferenceTable.h"
#include "tools/devcloud/RepositoryTree.h"
#include "tools/devcloud/TokenTable.h"
#include "tools/devcloud/UploadTable.h"
#include "tools/devcloud/UserTable.h"
#include "tools/devcloud/WebSessionTable.h"

#include <nlohmann/json.hpp>

#include <string>

namespace devcloud {

// All data of one platform domain, one part per job. Reached only under the lock, through PlatformState.
class PlatformData {
public:
    UserTable users;
    OrganizationTable organizations;
    TokenTable tokens;
    WebSessionTable webSessions;
    HopTable hops;
    PreferenceTable preferences;
    RepositoryTree tree;
    UploadTable uploads;

    // The user behind a valid token, whose refresh time this use renews.
    const User* userForToken(const std::string& token);
    const User* userForWebSession(const std::string& cookie) const;

    // Replaces everything with the seed (or a saved snapshot, which uses the same format) and writes no file: it
    // returns the content the seed gives inline, for the caller to store under the blob folder (PlatformSeed.cpp).
    RepositoryTree::Content load(const nlohmann::json& seed);
    nlohmann::json snapshot() const;
    // Whether anything that goes into the snapshot changed since markClean().
    bool dirty() const;
    void markDirty();
    void markClean();
};

} // namespace devcloud
