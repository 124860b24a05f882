#pragma once

#include "cloudapi/APIRet.h"
#include "cloudapi/CloudConfig.h"
#include "cloudapi/Decoded.h"
#include "cloudapi/IAMRecords.h"

#include <string>
#include <vector>

namespace KivoCloudAPI {

// Identity and access management (host label "iam"): the user's record and organizations.
class IAM {
public:
    explicit IAM(CloudConfigPtr config) : mConfig(std::move(config)) {}

    // Decodes the answer whatever its status, so a JSON error answer gives that status and an empty record.
    APIRet<IAMUserInfo> GetCurrentUserInfo() const;
    // The answer re-printed with 4-blank indentation.
    APIRet<std::string> GetCurrentUserInfoAsString() const;
    APIRet<std::vector<IAMOrganization>> GetOrganizations() const;
    APIRet<IAMOrganization> GetOrganization(const std::string& accountNumber) const;

    static Decoded<IAMUserInfo> DecodeUserInfo(const std::string& body);
    static Decoded<std::string> DecodeUserInfoAsString(const std::string& body);
    static Decoded<std::vector<IAMOrganization>> DecodeOrganizations(const std::string& body);
    static Decoded<IAMOrganization> DecodeOrganization(const std::string& body);

private:
    CloudConfigPtr mConfig;
};

} // namespace KivoCloudAPI
