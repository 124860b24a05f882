#pragma once

#include "tools/devcloud/ServiceCall.h"

namespace devcloud {

// Host "proxy": the session behind a token, the user's sessions, signing out.
class ProxyService : public Service {
public:
    bool handle(ServiceCall& call) override;
};

} // namespace devcloud
