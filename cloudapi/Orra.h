/*
 * Client for the job server's site listing; each call builds its request from the shared
 * configuration.
 */
#pragma once

#include "cloudapi/APIRet.h"
#include "cloudapi/CloudConfig.h"
#include "cloudapi/Decoded.h"
#include "cloudapi/OrraRecords.h"

#include <string>
#include <vector>

namespace KivoCloudAPI {

// The job server (host label "orra").
class Orra {
public:
    explicit Orra(CloudConfigPtr config) : mConfig(std::move(config)) {}

    APIRet<std::vector<OrraSiteInfo>> GetSites(const std::string& accountNumber) const;

    // Static, so a body can be decoded without a client.
    static Decoded<std::vector<OrraSiteInfo>> DecodeSites(const std::string& body);

private:
    CloudConfigPtr mConfig;
};

} // namespace KivoCloudAPI
