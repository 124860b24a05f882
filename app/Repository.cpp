/*
 * Turns a repository ID into a RepositoryPrivate on first use: a search by path gives the node's
 * fields, then an identity request by the node's account number gives the readable name. Every
 * accessor calls ensurePrivate, which runs both requests through the Wait hook, passes the
 * collected failure texts to Report on the calling thread and caches the result. Until a result is
 * cached, each accessor call repeats the requests.
 */
#include "app/Repository.h"

#include "cloudapi/Factory.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace {

// A non-object source, a missing key or a non-string value all give an empty string instead of
// throwing.
std::string sourceText(const nlohmann::json& source, const char* key)
{
    if (!source.is_object())
        return {};
    const auto it = source.find(key);
    return it != source.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The requests alone, so that they can run off the GUI thread; failure texts are collected in order.
std::shared_ptr<RepositoryPrivate> resolve(const KivoCloudAPI::Factory& factory, const std::string& repoID,
                                           std::vector<std::string>& failures)
{
    const auto node = factory.Search()->GetNodeByPath(repoID);
    if (!node.ok()) {
        failures.push_back(KivoCloudAPI::ToErrorMessage(node));
        return nullptr;
    }
    // A successful search that finds no node is neither data nor failure: nothing is reported and
    // the next accessor call asks again.
    if (!node.value)
        return nullptr;

    auto data = std::make_shared<RepositoryPrivate>();
    const nlohmann::json& source = node.value->source;
    data->nodeId = sourceText(source, "nodeId");
    data->path = sourceText(source, "path");
    data->companyCode = sourceText(source, "kc_s@companyCode");
    data->accountNumber = sourceText(source, "kc_id@repo-accountNumber");
    data->parentNodeId = sourceText(source, "parentNodeId");

    // A repository whose organization cannot be read is still usable, only without its readable name.
    const auto organization = factory.IAM()->GetOrganization(data->accountNumber);
    if (organization.ok())
        data->readableName = organization.value.readableName;
    else
        failures.push_back(KivoCloudAPI::ToErrorMessage(organization));
    return data;
}

} // namespace

Repository::Repository(std::shared_ptr<KivoCloudAPI::Factory> factory, const std::string& repoID, Wait wait,
                       Report report)
    : mFactory(std::move(factory))
    , mRepoID(repoID)
    , mWait(std::move(wait))
    , mReport(std::move(report))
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
    // Without a factory nothing is ever requested and every accessor answers empty.
    if (mPrivate || !mFactory)
        return;
    std::shared_ptr<RepositoryPrivate> data;
    std::vector<std::string> failures;
    // Captures the locals by reference, so Wait must return only after the requests ran; data and
    // failures are read right after it.
    const auto requests = [&] { data = resolve(*mFactory, mRepoID, failures); };
    if (mWait)
        mWait(requests);
    else
        requests();
    // Reported after the requests, on the calling thread, in the order they were collected.
    for (const std::string& failure : failures) {
        if (mReport)
            mReport(failure);
    }
    mPrivate = std::move(data);
}
