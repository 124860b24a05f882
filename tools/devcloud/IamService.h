#pragma once

#include "tools/devcloud/ServiceCall.h"

namespace devcloud {

// Host "iam": the current user's record, organizations, per-user application preferences.
class IamService : public Service {
public:
    bool handle(ServiceCall& call) override;

    static nlohmann::json organizationJson(const PlatformState& state, const Organization& org, const User& user);
    static nlohmann::json userInfoJson(const PlatformState& state, const User& user);

private:
    void preferences(ServiceCall& call, const User& user, const std::string& org, const std::string& app);
};

} // namespace devcloud
