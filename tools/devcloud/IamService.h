#pragma once

#include "tools/devcloud/ServiceCall.h"

namespace devcloud {

// Host "iam": the current user's record, organizations, per-user application preferences.
class IamService : public Service {
public:
    bool handle(ServiceCall& call) override;

    static nlohmann::json organizationJson(const Organization& org, const User& user);
    static nlohmann::json userInfoJson(const OrganizationTable& organizations, const User& user);

private:
    void preferences(ServiceCall& call, const User& user, const std::string& org, const std::string& app);
    // The part of preferences() that runs under the state's lock.
    static void preferencesLocked(ServiceCall& call, PlatformData& data, const User& user, const std::string& org,
                                  const std::string& app, const nlohmann::json& body);
};

} // namespace devcloud
