#pragma once

// The records of one platform domain, and how people, organizations and tokens read from a seed and go into a
// snapshot (the same JSON format): each field is named once, in the macros below. A member missing from a seed
// keeps its default here; the defaults that depend on other members are filled in by PlatformData::load().

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace devcloud {

struct User {
    std::string userid, login, password, email, secondEmail, firstName, lastName, displayName;
    std::string companyCode, mobilePhone;
    std::string userLanguage = "en";
    std::string userType = "standard";
    std::vector<std::string> organizations; // account numbers
    std::string primaryOrganization;
};

struct Organization {
    std::string accountNumber, name, readableName, companyCode, repoid;
    std::string type = "customer";
    std::string status = "active";
    std::string createdBy = "devcloud";
    std::string creationDate = "2023-01-01T00:00:00.000Z";
    std::string modificationDate, ownerKivoId, dueDateForNextAction;
    bool autoprovision = false;
    nlohmann::json inkBooks = nlohmann::json::object(); // served by the color service
};

struct TokenRecord {
    std::string token, userid, sessionId, logTag, creationTime, refreshTime;
    bool valid = true;
};

struct Hop {
    std::string userid, target, recover;
    int64_t expires = 0;
};

struct Upload {
    std::string nodeId, userid, file;
    uint64_t length = 0;
    bool received = false;
};

struct Node {
    std::string id, name, nodeType, parentId, ownedBy, createdBy, creationDate, modificationDate;
    nlohmann::json properties = nlohmann::json::object();
    nlohmann::json fields = nlohmann::json::object(); // search index metadata ("kc_s@...", "kc_id@...")
    std::string blob; // file name under the blob folder, empty without content
    uint64_t contentLength = 0;
    int version = 0;
    int state = 0;
    std::map<std::string, std::string> locks; // lock key -> user ID
    std::map<std::string, std::string> childrenByName; // name -> node ID
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(User, userid, login, password, email, secondEmail, firstName, lastName,
                                                displayName, companyCode, mobilePhone, userLanguage, userType,
                                                organizations, primaryOrganization)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Organization, accountNumber, name, readableName, companyCode, repoid,
                                                type, status, createdBy, creationDate, modificationDate, ownerKivoId,
                                                dueDateForNextAction, autoprovision, inkBooks)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(TokenRecord, token, userid, sessionId, logTag, creationTime,
                                                refreshTime, valid)

} // namespace devcloud
