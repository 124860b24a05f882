#pragma once

#include "cloudapi/APIRet.h"
#include "cloudapi/CloudConfig.h"

#include <optional>
#include <string>

namespace KivoCloudAPI {

// Hop links from the token service (host label "token-api"): links that open a platform web address signed in.
class TokenAPI {
public:
    explicit TokenAPI(CloudConfigPtr config) : mConfig(std::move(config)) {}

    // The value is the link; empty on any failure (this call never sets the exception).
    APIRet<std::string> GenerateHop(const std::string& target, const std::optional<std::string>& recover,
                                    bool force) const;

    // The domain-relative form sent for a URL: from the "//" of the first "://" on, with every "." + domain
    // removed; empty when the URL has no "://".
    static std::string ReducedURL(const std::string& url, const std::string& domain);
    // The request body: {"recover":...,"target":...} compact, "recover" only when given.
    static std::string HopBody(const std::string& target, const std::optional<std::string>& recover,
                               const std::string& domain);
    // The "link" of an answer object, else empty.
    static std::string DecodeLink(const std::string& body);

private:
    CloudConfigPtr mConfig;
};

} // namespace KivoCloudAPI
