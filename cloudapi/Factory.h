#pragma once

#include "cloudapi/APIRet.h"
#include "cloudapi/CloudConfig.h"
#include "cloudapi/Color.h"
#include "cloudapi/IAM.h"
#include "cloudapi/Orra.h"
#include "cloudapi/Proxy.h"
#include "cloudapi/Repo.h"
#include "cloudapi/Search.h"
#include "cloudapi/TokenAPI.h"

#include <memory>
#include <string>

namespace KivoCloudAPI {

// Hands out service clients bound to one shared configuration; nothing is cached, each call makes a new client.
class Factory {
public:
    Factory(const std::string& domain, const std::string& token);

    std::shared_ptr<KivoCloudAPI::Repo> Repo() const;
    std::shared_ptr<KivoCloudAPI::Search> Search() const;
    std::shared_ptr<KivoCloudAPI::Proxy> Proxy() const;
    std::shared_ptr<KivoCloudAPI::TokenAPI> TokenAPI() const;
    std::shared_ptr<KivoCloudAPI::Color> Color() const;
    std::shared_ptr<KivoCloudAPI::IAM> IAM() const;
    std::shared_ptr<KivoCloudAPI::Orra> Orra() const;

    // HEAD of the current session; true only for status 200.
    APIRet<bool> IsTokenValid() const;

    const std::shared_ptr<const CloudConfig>& config() const { return mConfig; }

private:
    std::shared_ptr<const CloudConfig> mConfig;
};

} // namespace KivoCloudAPI
