#pragma once

#include <string>

// What a Repository learns about itself from the search index and the identity service.
struct RepositoryPrivate {
    std::string nodeId;
    std::string path;
    std::string companyCode;
    std::string accountNumber;
    std::string parentNodeId;
    std::string readableName;
};
