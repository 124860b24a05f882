/*
 * Talks to the identity service directly rather than through Factory clients. Each operation fills
 * a Prototype's URL in CloudCall, runs the request at once and turns the result into JSON with the
 * static Answer rule. The preference calls first refresh the organization ID, the only state kept
 * between calls, and give null while no ID has ever been found.
 */
#include "cloudapi/CloudOperator.h"

#include "cloudapi/CloudConfig.h"
#include "cloudapi/Factory.h"
#include "cloudapi/IAM.h"
#include "cloudapi/JsonRead.h"
#include "cloudapi/Repo.h"
#include "helpers/QVStrings.h"
#include "http/CurlWrapper.h"

using nlohmann::json;

const CloudOperator::Prototype CloudOperator::kCurrentUserInfo{Get, "https://iam.__0__/rest/iam/getCurrentUserInfo"};
const CloudOperator::Prototype CloudOperator::kReadPreferences{
    Get, "https://iam.__0__/rest/iam/organizations/__1__/users/applicationPreferences/__2__"};
// Read, change and delete share one URL and differ only by method; __1__ is the organization ID
// and __2__ the application name.
const CloudOperator::Prototype CloudOperator::kChangePreferences{
    Patch, "https://iam.__0__/rest/iam/organizations/__1__/users/applicationPreferences/__2__"};
const CloudOperator::Prototype CloudOperator::kDeletePreferences{
    Delete, "https://iam.__0__/rest/iam/organizations/__1__/users/applicationPreferences/__2__"};
// Has no __2__, so the application name that setApplicationPreferences passes for it is filled in
// nowhere and travels only in the body.
const CloudOperator::Prototype CloudOperator::kCreatePreferences{
    Post, "https://iam.__0__/rest/iam/organizations/__1__/users/applicationPreferences"};
const CloudOperator::Prototype CloudOperator::kOrganizations{Get, "https://iam.__0__/rest/V2/iam/organizations"};

CloudOperator::CloudOperator(const std::string& domain, const std::string& token)
    : mDomain(domain)
    , mToken(token)
    , mTokenHeader(KivoCloudAPI::kTokenHeaderPrefix + token)
{
}

std::shared_ptr<CurlWrapper> CloudOperator::CloudCall(const Prototype& prototype, const std::vector<std::string>& args,
                                                      const std::string& body) const
{
    std::vector<std::string> values{mDomain};
    values.insert(values.end(), args.begin(), args.end());
    std::string url = prototype.urlTemplate;
    // Example: domain "x.com" and args {"42", "app"} turn __0__, __1__ and __2__ into "x.com",
    // "42" and "app".
    for (size_t i = 0; i < values.size(); ++i)
        url = QV::replaceAll(url, QV::strprintf("__%d__", static_cast<int>(i)), values[i]);

    auto curl = std::make_shared<CurlWrapper>(url);
    curl->appendHeader(mTokenHeader);
    curl->appendHeader("Content-Type: application/json");
    // The transfer runs inside the switch, so the returned wrapper already holds the status and
    // body; an unknown method value leaves the request unsent.
    switch (prototype.method) {
    case Get: curl->get(); break;
    case Post: curl->post(body); break;
    case Patch: curl->patch(body); break;
    case Delete: curl->del(); break;
    case Head: curl->head(); break;
    default: break;
    }
    return curl;
}

json CloudOperator::Answer(int httpCode, bool transferOk, const std::string& body)
{
    // Any transport failure or non-200 status, even another 2xx, gives null without looking at the
    // body.
    if (!transferOk || httpCode != 200)
        return nullptr;
    try {
        return KivoCloudAPI::JsonRead::Parse(body);
    } catch (const std::exception&) {
        return nullptr;
    }
}

json CloudOperator::answer(const std::shared_ptr<CurlWrapper>& curl) const
{
    // A curlCode of 0 is taken as a completed transfer.
    return Answer(static_cast<int>(curl->httpCode()), curl->curlCode() == 0, curl->body());
}

json CloudOperator::getCurrentUserInfo() const
{
    return answer(CloudCall(kCurrentUserInfo, {}, std::string()));
}

json CloudOperator::getOrganizations() const
{
    return answer(CloudCall(kOrganizations, {}, std::string()));
}

void CloudOperator::EnsureOrganizationID()
{
    try {
        // getCurrentUserInfo already turns failures into null, so only a non-string organizationID
        // can throw here, from get<std::string>.
        const json info = getCurrentUserInfo();
        if (info.is_object() && info.contains("organizationID"))
            mOrganizationID = info["organizationID"].get<std::string>();
    } catch (const std::exception&) {
        // A mistyped ID keeps the one found earlier.
    }
}

json CloudOperator::getApplicationPreferences(const std::string& applicationName)
{
    EnsureOrganizationID();
    if (!mOrganizationID)
        return nullptr;
    return answer(CloudCall(kReadPreferences, {*mOrganizationID, applicationName}, std::string()));
}

json CloudOperator::setApplicationPreferences(const std::string& applicationName, const json& preferences)
{
    EnsureOrganizationID();
    if (!mOrganizationID)
        return nullptr;
    auto curl = CloudCall(kChangePreferences, {*mOrganizationID, applicationName},
                          KivoCloudAPI::JsonRead::Dump(preferences));
    // Only a 404 on the PATCH triggers the POST; other failures pass through answer as null.
    if (curl->httpCode() == 404) {
        // The POST body wraps the same preferences as {"applicationName": name, "preferences":
        // {...}}.
        const json created = {{"applicationName", applicationName}, {"preferences", preferences}};
        curl = CloudCall(kCreatePreferences, {*mOrganizationID, applicationName},
                         KivoCloudAPI::JsonRead::Dump(created));
    }
    return answer(curl);
}

json CloudOperator::deleteApplicationPreferences(const std::string& applicationName)
{
    EnsureOrganizationID();
    if (!mOrganizationID)
        return nullptr;
    return answer(CloudCall(kDeletePreferences, {*mOrganizationID, applicationName}, std::string()));
}

std::optional<std::string> CloudOperator::ensureQuillboxContainer()
{
    // Its clients come from CloudConfig, so these requests carry the 30 s time-out that CloudCall
    // requests lack.
    KivoCloudAPI::Factory factory(mDomain, mToken);
    const auto user = factory.IAM()->GetCurrentUserInfo();
    const std::string path = user.value.repoid + "/ExampleContainer";
    // The result of CreateFolder is not checked; the GetNodeInfo that follows decides the outcome.
    factory.Repo()->CreateFolder(path);
    const auto info = factory.Repo()->GetNodeInfo(path);
    if (info.ok())
        return std::nullopt;
    return info.value.id;
}
