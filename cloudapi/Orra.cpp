/*
 * Fetches the job server's site list for one account and decodes it into OrraSiteInfo records.
 * GetSites puts the account number into the URL, sends a GET through the configured request
 * factory, and hands the outcome and DecodeSites to DecodeOnSuccess. DecodeSites never lets an
 * exception escape. A missing or empty "result" is an empty list, and any shape or conversion
 * error is recorded on the result with fail.
 */
#include "cloudapi/Orra.h"

#include "cloudapi/JsonRead.h"
#include "helpers/QVStrings.h"
#include "http/CurlWrapper.h"

#include <stdexcept>

namespace KivoCloudAPI {

using JsonRead::json;

namespace {

// An absent key gives "". A present value goes through the strict AsString, so a value AsString
// rejects fails the whole decode.
std::string optionalText(const json& site, const char* key)
{
    const auto it = site.find(key);
    return it == site.end() ? std::string() : JsonRead::AsString(*it);
}

} // namespace

Decoded<std::vector<OrraSiteInfo>> Orra::DecodeSites(const std::string& body)
{
    Decoded<std::vector<OrraSiteInfo>> out;
    try {
        const auto root = JsonRead::Parse(body);
        if (!root.is_object() || !root.contains("result"))
            return out;
        const auto& result = root["result"];
        // null and {} both mean no sites; only some other kind of non-array is an error, and its
        // type name goes into the message.
        if (result.is_null() || (result.is_object() && result.empty()))
            return out;
        if (!result.is_array())
            throw std::runtime_error(std::string("\"result\" is not an array but ") + result.type_name());
        for (const auto& element : result) {
            if (!element.is_object())
                throw std::runtime_error(std::string("site is not an object but ") + element.type_name());
            OrraSiteInfo site;
            site.id = optionalText(element, "id");
            site.name = optionalText(element, "name");
            site.nodeType = optionalText(element, "nodeType");
            site.path = optionalText(element, "path");
            site.repoId = optionalText(element, "repoId");
            site.kivoCloudAccountNumber = optionalText(element, "kivoCloudAccountNumber");
            out.value.push_back(std::move(site));
        }
    } catch (const std::exception& e) {
        out.fail(e);
    }
    return out;
}

APIRet<std::vector<OrraSiteInfo>> Orra::GetSites(const std::string& accountNumber) const
{
    auto curl = mConfig->make_curlwrapper(
        QV::replaceAll("https://orra.__DOMAIN__/api/v0/site/__KIVOCLOUDACCOUNTNUMBER__", "__KIVOCLOUDACCOUNTNUMBER__",
                       accountNumber));
    const bool ok = curl->get();
    return DecodeOnSuccess(curl, ok, &Orra::DecodeSites);
}

} // namespace KivoCloudAPI
