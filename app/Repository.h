#pragma once

#include "app/RepositoryPrivate.h"

#include <memory>
#include <string>

namespace KivoCloudAPI {
class Factory;
}

// A repository known by its ID and resolved on first use. Resolution asks the search index for the repository's
// root node and the identity service for its organization's readable name; while that fails, every accessor tries
// again and answers empty. Failures are reported through showMessage. GUI thread only (calls block).
class Repository {
public:
    Repository(std::shared_ptr<KivoCloudAPI::Factory> factory, const std::string& repoID);

    std::string repoID() const;
    std::string nodeID() const;
    std::string companyCode() const;
    std::string readableName() const;
    bool isValid() const;
    void ensurePrivate() const;

private:
    std::shared_ptr<KivoCloudAPI::Factory> mFactory;
    std::string mRepoID;
    mutable std::shared_ptr<RepositoryPrivate> mPrivate;
};
