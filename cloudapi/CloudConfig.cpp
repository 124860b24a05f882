/*
 * Turns URL templates into prepared requests for one domain and token. GenerateAPI fills in the
 * domain, TokenHeader builds the header line, and make_curlwrapper joins both with the fixed
 * time-out without starting a transfer.
 */
#include "cloudapi/CloudConfig.h"

#include "helpers/QVStrings.h"
#include "http/CurlWrapper.h"

#include <utility>

namespace KivoCloudAPI {

CloudConfig::CloudConfig(std::string domainName, std::string apiToken)
    : domain(std::move(domainName))
    , token(std::move(apiToken))
{
}

std::string CloudConfig::GenerateAPI(const std::string& urlTemplate) const
{
    return QV::replaceAll(urlTemplate, "__DOMAIN__", domain);
}

std::shared_ptr<CurlWrapper> CloudConfig::make_curlwrapper(const std::string& urlTemplate) const
{
    auto curl = std::make_shared<CurlWrapper>(GenerateAPI(urlTemplate));
    curl->appendHeader(TokenHeader());
    curl->setTimeoutMs(kRequestTimeoutMs);
    return curl;
}

std::string CloudConfig::TokenHeader() const
{
    // With token "abc" this gives "KivoCloud-Token: abc".
    return kTokenHeaderPrefix + token;
}

} // namespace KivoCloudAPI
