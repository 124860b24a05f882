#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CurlWrapper;

// Per-user application preferences kept by the identity service, plus a repository helper. Its own request table;
// every JSON-returning operation gives the parsed 200 answer, or null on any failure.
class CloudOperator {
public:
    enum Method { Get = 0, Post = 1, Patch = 2, Delete = 3, Head = 4 };

    // A method plus a URL template whose placeholders are "__0__", "__1__", ... ("__0__" is always the domain).
    struct Prototype {
        int method;
        std::string urlTemplate;
    };

    static const Prototype kCurrentUserInfo;
    static const Prototype kReadPreferences;
    static const Prototype kChangePreferences;
    static const Prototype kDeletePreferences;
    static const Prototype kCreatePreferences;
    static const Prototype kOrganizations;

    CloudOperator(const std::string& domain, const std::string& token);

    // Fills the placeholders (domain, then args) unescaped and runs the request; no time-out is set.
    std::shared_ptr<CurlWrapper> CloudCall(const Prototype& prototype, const std::vector<std::string>& args,
                                           const std::string& body) const;

    nlohmann::json getCurrentUserInfo() const;
    nlohmann::json getOrganizations() const;
    // Refreshes the organization ID from the user information (one request every time); failures keep the old one.
    void EnsureOrganizationID();
    nlohmann::json getApplicationPreferences(const std::string& applicationName);
    // PATCH, and on 404 creates them with POST.
    nlohmann::json setApplicationPreferences(const std::string& applicationName, const nlohmann::json& preferences);
    nlohmann::json deleteApplicationPreferences(const std::string& applicationName);
    // Makes sure "<repoid>/ExampleContainer" exists; nothing when the node answers 200, else its (empty) id.
    std::optional<std::string> ensureQuillboxContainer();

    const std::optional<std::string>& organizationID() const { return mOrganizationID; }

    // The answer rule: the parsed body of a 200 answer, else null.
    static nlohmann::json Answer(int httpCode, bool transferOk, const std::string& body);

private:
    nlohmann::json answer(const std::shared_ptr<CurlWrapper>& curl) const;

    std::string mDomain;
    std::string mToken;
    std::string mTokenHeader;
    std::optional<std::string> mOrganizationID;
};
