#pragma once

#include <string>

namespace KivoCloudAPI {

// One job-server site; each field is named after its JSON key.
struct OrraSiteInfo {
    std::string id;
    std::string name;
    std::string nodeType;
    std::string path;
    std::string repoId;
    std::string kivoCloudAccountNumber;
};

} // namespace KivoCloudAPI
