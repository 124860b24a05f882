#pragma once

#include "tools/devcloud/ServiceCall.h"

namespace devcloud {

// Host "repo": node metadata, create, delete, copy, move, rename, locks, and the start and completion steps
// of content uploads (the bytes go to the "storage" host in between). Node references are IDs, escaped
// paths whose first part is the repository ID, or node URIs.
class RepoService : public Service {
public:
    bool handle(ServiceCall& call) override;

    static nlohmann::json nodeInfoJson(const RepositoryTree& tree, const Node& node);

private:
    // Resolves a reference the user may see; otherwise sets the answer and returns null. Runs under the lock.
    static Node* visibleNode(ServiceCall& call, PlatformData& data, const User& user, const std::string& reference);

    void getNode(ServiceCall& call, const User& user, const std::string& ref);
    void putNode(ServiceCall& call, const User& user, const std::string& ref);
    void deleteNode(ServiceCall& call, const User& user, const std::string& ref);
    void copyNode(ServiceCall& call, const User& user, const std::string& ref);
    void moveOrRename(ServiceCall& call, const User& user, const std::string& ref, bool rename);
    void locks(ServiceCall& call, const User& user, const std::string& ref);
    void startUpload(ServiceCall& call, const User& user, const std::string& ref);
    void completeUpload(ServiceCall& call, const User& user, const std::string& uploadId);
    void download(ServiceCall& call, const User& user, const std::string& ref);
};

} // namespace devcloud
