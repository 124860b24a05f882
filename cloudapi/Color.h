/*
 * Declares the color-service client, which keeps only the shared configuration. DecodeInkBooks is
 * static, so it can run on a saved body.
 */
#pragma once

#include "cloudapi/APIRet.h"
#include "cloudapi/CloudConfig.h"
#include "cloudapi/ColorRecords.h"
#include "cloudapi/Decoded.h"

#include <string>
#include <vector>

namespace KivoCloudAPI {

// The color service (host label "color").
class Color {
public:
    explicit Color(CloudConfigPtr config) : mConfig(std::move(config)) {}

    APIRet<std::string> Hello() const;
    APIRet<std::string> VersionInfo() const;
    APIRet<std::vector<InkBook>> GetInkBooks() const;

    static Decoded<std::vector<InkBook>> DecodeInkBooks(const std::string& body);

private:
    CloudConfigPtr mConfig;
};

} // namespace KivoCloudAPI
