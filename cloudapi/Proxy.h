#pragma once

#include "cloudapi/APIRet.h"
#include "cloudapi/CloudConfig.h"
#include "cloudapi/Decoded.h"
#include "cloudapi/ProxyRecords.h"

#include <string>
#include <vector>

namespace KivoCloudAPI {

// The web session behind the token (host label "proxy").
class Proxy {
public:
    explicit Proxy(CloudConfigPtr config) : mConfig(std::move(config)) {}

    APIRet<SessionInfo> CurrentSessionInfo() const;
    APIRet<std::string> Logout() const;
    APIRet<std::string> LogoutAllSessions() const;
    APIRet<std::vector<SessionAbstract>> Sessions() const;

    // Decoders of a 200 answer's body.
    static Decoded<SessionInfo> DecodeSessionInfo(const std::string& body);
    static Decoded<std::vector<SessionAbstract>> DecodeSessions(const std::string& body);

private:
    CloudConfigPtr mConfig;
};

} // namespace KivoCloudAPI
