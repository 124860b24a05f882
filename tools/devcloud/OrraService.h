#pragma once

#include "tools/devcloud/ServiceCall.h"

namespace devcloud {

// Host "orra": the job server's site list per organization, and its web pages (the asset browser under
// /appconnector/ and /sites/<site>/appconnector/, the jobs page, the app tester).
class OrraService : public Service {
public:
    bool handle(ServiceCall& call) override;
};

} // namespace devcloud
