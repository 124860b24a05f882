#pragma once

#include "cloudapi/SearchRecords.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KivoCloudAPI {
class Factory;
}

// "My Organizations on *all clusters*": which organizations and sites the user sees on every domain of the
// current domain's family, asked in parallel.
namespace ClusterScan {

struct OrgDomain {
    std::string repositoryID;
    std::string readableName;
    std::string domain;
    std::vector<KivoCloudAPI::Site> sites;
};

using FactoryMaker = std::function<std::shared_ptr<KivoCloudAPI::Factory>(const std::string& domain)>;

// The rows of one domain; empty when its sites or organizations cannot be read.
std::vector<OrgDomain> scanDomain(const KivoCloudAPI::Factory& factory, const std::string& domain);

// One thread per domain (each makes its own factory with `makeFactory`); waits for all of them in domain order and
// returns the rows sorted by domain.
std::vector<OrgDomain> scan(const std::vector<std::string>& domains, const FactoryMaker& makeFactory);

// "\nMy Organizations on All Cluster Domains:" and one line per row.
std::string resultText(const std::vector<OrgDomain>& rows);

} // namespace ClusterScan
