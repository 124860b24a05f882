/*
 * Runs two diagnostic GETs without the shared configuration, so no token header is sent. probe
 * keeps the body as the value whatever the status or transfer result.
 */
#include "cloudapi/Development.h"

#include "cloudapi/CloudConfig.h"
#include "helpers/DeploymentConfig.h"
#include "http/CurlWrapper.h"

namespace KivoCloudAPI {

namespace {

APIRet<std::string> probe(const std::string& url, unsigned long timeoutMs)
{
    auto curl = std::make_shared<CurlWrapper>(url);
    // The 1000 ms passed by HttpTimeout is what makes its probe time out.
    curl->setTimeoutMs(timeoutMs);
    curl->get();
    APIRet<std::string> ret(curl);
    ret.value = curl->body();
    return ret;
}

} // namespace

APIRet<std::string> Development::HttpTimeout() const
{
    return probe(Deployment::developmentDelayURL(), 1000);
}

APIRet<std::string> Development::InvalidToken() const
{
    return probe(Deployment::developmentInvalidTokenURL(), kRequestTimeoutMs);
}

} // namespace KivoCloudAPI
