#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace KivoCloudAPI {

struct NodeBase {
    std::string nodeId;
    std::string name;
    std::string path;
    std::string nodeType;
};

// A hit with its whole "_source" object.
struct NodeSource {
    std::string nodeId;
    std::string name;
    std::string path;
    std::string nodeType;
    nlohmann::json source;
};

// A hit with the requested extra fields, each as a string (empty when missing or not a string).
struct NodeEx {
    std::string nodeId;
    std::string name;
    std::string path;
    std::string nodeType;
    nlohmann::json fields = nlohmann::json::object();
};

struct Site {
    std::string nodeId;
    std::string name;
    std::string path;
    std::string nodeType;
    std::string siteName; // "kc_s@siteName"
    std::string repositoryID; // "kc_id@repo-repositoryID"
    std::string title; // "kc_s@title"
    std::vector<std::string> applicationTypes; // "kc_s@applicationType", a string or an array of strings
};

struct OrganizationInfo {
    std::string nodeId;
    std::string name;
    std::string path;
    std::string nodeType;
    std::string repositoryID; // "kc_id@repo-repositoryID"
    std::string readableName; // "kc_s@readableName"
    std::string companyCode; // "kc_s@companyCode"
    std::string accountNumber; // "kc_id@repo-accountNumber"
};

struct OktaIDUserInfo {
    std::string email; // "kc_s@email"
    std::string surName; // "kc_s@surName"
    std::string firstName; // "kc_s@firstName"
    std::string displayName; // "kc_s@displayName"
    std::string userid; // "kc_s@userid"
};

// A field name and the exact value it must have.
struct KVP {
    std::string key;
    std::string value;
};

} // namespace KivoCloudAPI
