#pragma once

#include <string>

namespace KivoCloudAPI {

// The current user's identity record; each field is named after its JSON key.
struct IAMUserInfo {
    std::string displayName;
    std::string displayEmail;
    std::string email;
    std::string name;
    std::string nodeId;
    std::string nodeType;
    std::string path;
    std::string repoid;
    std::string organizationID;
    std::string organizationName;
    std::string type;
    std::string userType;
    std::string surName;
    std::string firstName;
    std::string userLanguage;
    std::string userid;
};

// One organization (account) the user belongs to.
struct IAMOrganization {
    std::string name;
    std::string path;
    std::string nodeId;
    std::string createdBy;
    std::string creationDate;
    std::string modificationDate;
    std::string organizationID;
    std::string repoid;
    std::string companyCode;
    bool isPrimary = false;
    std::string readableName;
    std::string status;
    std::string dueDateForNextAction;
    bool autoprovision = false;
    std::string ownerKivoId;
    std::string type;
};

} // namespace KivoCloudAPI
