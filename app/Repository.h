#pragma once

#include "app/RepositoryPrivate.h"

#include <functional>
#include <memory>
#include <string>

namespace KivoCloudAPI {
class Factory;
}

// A repository known by its ID and resolved on first use. Resolution asks the search index for the repository's
// root node and the identity service for its organization's readable name; while that fails, every accessor tries
// again and answers empty. Failures are told through `report` (dropped without one). GUI thread only.
class Repository {
public:
    // Runs the resolving requests and returns once they are done; the default runs them right here.
    using Wait = std::function<void(const std::function<void()>& requests)>;
    // Tells the user one failure.
    using Report = std::function<void(const std::string& text)>;

    Repository(std::shared_ptr<KivoCloudAPI::Factory> factory, const std::string& repoID, Wait wait = {},
               Report report = {});

    std::string repoID() const;
    std::string nodeID() const;
    std::string companyCode() const;
    std::string readableName() const;
    bool isValid() const;
    void ensurePrivate() const;

private:
    std::shared_ptr<KivoCloudAPI::Factory> mFactory;
    std::string mRepoID;
    Wait mWait;
    Report mReport;
    mutable std::shared_ptr<RepositoryPrivate> mPrivate;
};
