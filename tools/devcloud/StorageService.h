#pragma once

#include "tools/devcloud/ServiceCall.h"

namespace devcloud {

// Host "storage": the upload address handed out by the repository. The PUT body is streamed to disk and never
// held in memory; the address itself is the credential, so no token is needed (as with presigned URLs).
class StorageService : public Service {
public:
    bool handle(ServiceCall& call) override;
};

} // namespace devcloud
