#pragma once

#include <memory>
#include <string>

class CurlWrapper;

namespace KivoCloudAPI {

constexpr const char* kTokenHeaderPrefix = "KivoCloud-Token: ";
constexpr unsigned long kRequestTimeoutMs = 30000;

// Platform domain plus API token; shared by every client made from one Factory and never changed afterwards.
class CloudConfig {
public:
    CloudConfig(std::string domain, std::string token);

    // The template with every "__DOMAIN__" replaced by the domain (once over the template, never repeated).
    std::string GenerateAPI(const std::string& urlTemplate) const;
    // A request for the template carrying the token header (also when the token is empty) and the 30 s time-out.
    std::shared_ptr<CurlWrapper> make_curlwrapper(const std::string& urlTemplate) const;
    std::string TokenHeader() const;

    const std::string domain;
    const std::string token;
};

using CloudConfigPtr = std::shared_ptr<const CloudConfig>;

} // namespace KivoCloudAPI
