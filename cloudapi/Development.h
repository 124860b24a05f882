#pragma once

#include "cloudapi/APIRet.h"

#include <string>

namespace KivoCloudAPI {

// Two diagnostic probes for a developer command. Their addresses come from the deployment configuration (compiled-in
// defaults, overridable for tests).
class Development {
public:
    Development() = default;

    // GET of a delay endpoint that answers after 10 s, with a 1 s time-out: expected to time out (httpCode 0).
    APIRet<std::string> HttpTimeout() const;
    // GET of the session info of the default domain without a token: expected to answer 401.
    APIRet<std::string> InvalidToken() const;
};

} // namespace KivoCloudAPI
