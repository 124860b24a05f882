/*
 * Fetches and decodes the identity service's user record and organizations. Each Get method builds
 * a request from the shared configuration, runs a GET and passes the body to a static decoder that
 * returns a Decoded. ToAPIRet, directly or through DecodeOnSuccess, then turns that into an
 * APIRet.
 */
#include "cloudapi/IAM.h"

#include "cloudapi/JsonRead.h"
#include "helpers/QVStrings.h"
#include "http/CurlWrapper.h"

namespace KivoCloudAPI {

namespace {

const char* const kCurrentUserInfo = "https://iam.__DOMAIN__/rest/iam/getCurrentUserInfo";
const char* const kOrganizations =
    "https://iam.__DOMAIN__/rest/V3/iam/organizations?subscriptionFree=true&hasUserNode=true";
// GetOrganization fills __ACCOUNTNUMBER__ with the account number exactly as given, unescaped.
const char* const kOrganization = "https://iam.__DOMAIN__/rest/iam/organizations/__ACCOUNTNUMBER__";

// Every field is read through JsonRead::String or JsonRead::Bool, which give empty or false for a
// missing or mistyped member and for a non-object item, so this never throws.
IAMOrganization organizationFrom(const JsonRead::json& object)
{
    using JsonRead::String;
    IAMOrganization org;
    org.name = String(object, "name");
    org.path = String(object, "path");
    org.nodeId = String(object, "nodeId");
    org.createdBy = String(object, "createdBy");
    org.creationDate = String(object, "creationDate");
    org.modificationDate = String(object, "modificationDate");
    org.organizationID = String(object, "organizationID");
    org.repoid = String(object, "repoid");
    org.companyCode = String(object, "companyCode");
    org.isPrimary = JsonRead::Bool(object, "isPrimary");
    org.readableName = String(object, "readableName");
    org.status = String(object, "status");
    org.dueDateForNextAction = String(object, "dueDateForNextAction");
    org.autoprovision = JsonRead::Bool(object, "autoprovision");
    org.ownerKivoId = String(object, "ownerKivoId");
    org.type = String(object, "type");
    return org;
}

} // namespace

Decoded<IAMUserInfo> IAM::DecodeUserInfo(const std::string& body)
{
    Decoded<IAMUserInfo> out;
    try {
        // Only Parse can throw here; a non-object root yields an all-empty record without an
        // exception.
        const auto root = JsonRead::Parse(body);
        using JsonRead::String;
        auto& info = out.value;
        info.displayName = String(root, "displayName");
        info.displayEmail = String(root, "displayEmail");
        info.email = String(root, "email");
        info.name = String(root, "name");
        info.nodeId = String(root, "nodeId");
        info.nodeType = String(root, "nodeType");
        info.path = String(root, "path");
        info.repoid = String(root, "repoid");
        info.organizationID = String(root, "organizationID");
        info.organizationName = String(root, "organizationName");
        info.type = String(root, "type");
        info.userType = String(root, "userType");
        info.surName = String(root, "surName");
        info.firstName = String(root, "firstName");
        info.userLanguage = String(root, "userLanguage");
        info.userid = String(root, "userid");
    } catch (const std::exception& e) {
        out.fail(e);
    }
    return out;
}

Decoded<std::string> IAM::DecodeUserInfoAsString(const std::string& body)
{
    Decoded<std::string> out;
    try {
        // Parsing and then dumping with indent 4 reformats the body; Dump replaces invalid UTF-8
        // instead of throwing.
        out.value = JsonRead::Dump(JsonRead::Parse(body), 4);
    } catch (const std::exception& e) {
        out.fail(e);
    }
    return out;
}

Decoded<std::vector<IAMOrganization>> IAM::DecodeOrganizations(const std::string& body)
{
    Decoded<std::vector<IAMOrganization>> out;
    try {
        const auto root = JsonRead::Parse(body);
        // A missing "data" member or a non-object root gives an empty list, not an error.
        if (root.is_object() && root.contains("data"))
            JsonRead::ForEachItem(root["data"],
                                  [&](const JsonRead::json& item) { out.value.push_back(organizationFrom(item)); });
    } catch (const std::exception& e) {
        out.fail(e);
    }
    return out;
}

Decoded<IAMOrganization> IAM::DecodeOrganization(const std::string& body)
{
    Decoded<IAMOrganization> out;
    try {
        const auto root = JsonRead::Parse(body);
        // A literal null body gives an empty organization; any other value, even an array, goes
        // through organizationFrom and yields empty fields.
        if (!root.is_null())
            out.value = organizationFrom(root);
    } catch (const std::exception& e) {
        out.fail(e);
    }
    return out;
}

APIRet<IAMUserInfo> IAM::GetCurrentUserInfo() const
{
    auto curl = mConfig->make_curlwrapper(kCurrentUserInfo);
    // The status is not checked before decoding, so a non-JSON error page sets the exception.
    if (!curl->get())
        return APIRet<IAMUserInfo>(curl);
    return ToAPIRet(curl, DecodeUserInfo(curl->body()));
}

APIRet<std::string> IAM::GetCurrentUserInfoAsString() const
{
    auto curl = mConfig->make_curlwrapper(kCurrentUserInfo);
    const bool ok = curl->get();
    // A non-200 answer or a failed transfer gives the default string and no exception.
    return DecodeOnSuccess(curl, ok, &IAM::DecodeUserInfoAsString);
}

APIRet<std::vector<IAMOrganization>> IAM::GetOrganizations() const
{
    auto curl = mConfig->make_curlwrapper(kOrganizations);
    const bool ok = curl->get();
    return DecodeOnSuccess(curl, ok, &IAM::DecodeOrganizations);
}

APIRet<IAMOrganization> IAM::GetOrganization(const std::string& accountNumber) const
{
    auto curl = mConfig->make_curlwrapper(QV::replaceAll(kOrganization, "__ACCOUNTNUMBER__", accountNumber));
    const bool ok = curl->get();
    return DecodeOnSuccess(curl, ok, &IAM::DecodeOrganization);
}

} // namespace KivoCloudAPI
