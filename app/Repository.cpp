#include "app/Repository.h"

#include "app/MessageFunction.h"
#include "cloudapi/Factory.h"

#include <nlohmann/json.hpp>

namespace {

std::string sourceText(const nlohmann::json& source, const char* key)
{
    if (!source.is_object())
        return {};
    const auto it = source.find(key);
    return it != source.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

Repository::Repository(std::shared_ptr<KivoCloudAPI::Factory> factory, const std::string& repoID)
    : mFactory(std::move(factory))
    , mRepoID(repoID)
{
}

std::string Repository::repoID() const
{
    return mRepoID;
}

std::string Repository::nodeID() const
{
    ensurePrivate();
    return mPrivate ? mPrivate->nodeId : std::string();
}

std::string Repository::companyCode() const
{
    ensurePrivate();
    return mPrivate ? mPrivate->companyCode : std::string();
}

std::string Repository::readableName() const
{
    ensurePrivate();
    return mPrivate ? mPrivate->readableName : std::string();
}

bool Repository::isValid() const
{
    ensurePrivate();
    return mPrivate != nullptr;
}

void Repository::ensurePrivate() const
{
    if (mPrivate || !mFactory)
        return;
    const auto node = mFactory->Search()->GetNodeByPath(mRepoID);
    if (node.httpCode != 200) {
        showMessage(KivoCloudAPI::ToErrorMessage(node));
        return;
    }
    if (!node.value)
        return;

    auto data = std::make_shared<RepositoryPrivate>();
    const nlohmann::json& source = node.value->source;
    data->nodeId = sourceText(source, "nodeId");
    data->path = sourceText(source, "path");
    data->companyCode = sourceText(source, "kc_s@companyCode");
    data->accountNumber = sourceText(source, "kc_id@repo-accountNumber");
    data->parentNodeId = sourceText(source, "parentNodeId");

    // A repository whose organization cannot be read is still usable, only without its readable name.
    const auto organization = mFactory->IAM()->GetOrganization(data->accountNumber);
    if (organization.httpCode == 200)
        data->readableName = organization.value.readableName;
    else
        showMessage(KivoCloudAPI::ToErrorMessage(organization));
    mPrivate = std::move(data);
}
