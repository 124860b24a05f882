/*
 * Builds one immutable CloudConfig and passes the same shared pointer to every client it makes, so
 * all of them use one domain and token. IsTokenValid checks that token directly with a HEAD
 * request.
 */
#include "cloudapi/Factory.h"

#include "cloudapi/CloudConfig.h"
#include "cloudapi/Color.h"
#include "cloudapi/IAM.h"
#include "cloudapi/Orra.h"
#include "cloudapi/Proxy.h"
#include "cloudapi/Repo.h"
#include "cloudapi/Search.h"
#include "cloudapi/TokenAPI.h"
#include "http/CurlWrapper.h"

namespace KivoCloudAPI {

Factory::Factory(const std::string& domain, const std::string& token)
    : mConfig(std::make_shared<const CloudConfig>(domain, token))
{
}

std::shared_ptr<KivoCloudAPI::Repo> Factory::Repo() const
{
    return std::make_shared<KivoCloudAPI::Repo>(mConfig);
}

std::shared_ptr<KivoCloudAPI::Search> Factory::Search() const
{
    return std::make_shared<KivoCloudAPI::Search>(mConfig);
}

std::shared_ptr<KivoCloudAPI::Proxy> Factory::Proxy() const
{
    return std::make_shared<KivoCloudAPI::Proxy>(mConfig);
}

std::shared_ptr<KivoCloudAPI::TokenAPI> Factory::TokenAPI() const
{
    return std::make_shared<KivoCloudAPI::TokenAPI>(mConfig);
}

std::shared_ptr<KivoCloudAPI::Color> Factory::Color() const
{
    return std::make_shared<KivoCloudAPI::Color>(mConfig);
}

std::shared_ptr<KivoCloudAPI::IAM> Factory::IAM() const
{
    return std::make_shared<KivoCloudAPI::IAM>(mConfig);
}

std::shared_ptr<KivoCloudAPI::Orra> Factory::Orra() const
{
    return std::make_shared<KivoCloudAPI::Orra>(mConfig);
}

APIRet<bool> Factory::IsTokenValid() const
{
    auto curl = mConfig->make_curlwrapper("https://proxy.__DOMAIN__/session/current/info");
    // Only the status decides: a failed transfer gives false, and the wrapper still goes into the
    // result.
    const bool ok = curl->head();
    APIRet<bool> ret(curl);
    ret.value = ok && curl->httpCode() == 200;
    return ret;
}

} // namespace KivoCloudAPI
