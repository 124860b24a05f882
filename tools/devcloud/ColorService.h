#pragma once

#include "tools/devcloud/ServiceCall.h"

namespace devcloud {

// Host "color": liveness and version texts, and the ink books of the user's organizations.
class ColorService : public Service {
public:
    bool handle(ServiceCall& call) override;
};

} // namespace devcloud
