/*
 * Requests hop links from the token service: HopBody builds the JSON body from domain-relative
 * forms of the target and recover URLs, GenerateHop posts it, and DecodeLink takes the link from a
 * 200 answer.
 */
#include "cloudapi/TokenAPI.h"

#include "cloudapi/JsonRead.h"
#include "helpers/QVStrings.h"
#include "http/CurlWrapper.h"

namespace KivoCloudAPI {

namespace {
const char* const kHopGenerate = "https://token-api.__DOMAIN__/api/v1/hop/generate";
} // namespace

std::string TokenAPI::ReducedURL(const std::string& url, const std::string& domain)
{
    const auto scheme = url.find("://");
    if (scheme == std::string::npos)
        return {};
    const std::string relative = url.substr(scheme + 1);
    // With an empty domain "." alone would match and strip every dot of the address.
    if (domain.empty())
        return relative;
    return QV::replaceAll(relative, "." + domain, "");
}

std::string TokenAPI::HopBody(const std::string& target, const std::optional<std::string>& recover,
                              const std::string& domain)
{
    JsonRead::json body = JsonRead::json::object();
    body["target"] = ReducedURL(target, domain);
    if (recover)
        body["recover"] = ReducedURL(*recover, domain);
    return JsonRead::Dump(body);
}

std::string TokenAPI::DecodeLink(const std::string& body)
{
    try {
        // Any exception from parsing or reading "link" yields an empty string instead.
        return JsonRead::String(JsonRead::Parse(body), "link");
    } catch (const std::exception&) {
        return {};
    }
}

APIRet<std::string> TokenAPI::GenerateHop(const std::string& target, const std::optional<std::string>& recover,
                                          bool force) const
{
    auto curl = mConfig->make_curlwrapper(std::string(kHopGenerate) + (force ? "?force=true" : ""));
    curl->appendHeader("Content-Type: application/json");
    const bool ok = curl->post(HopBody(target, recover, mConfig->domain));
    APIRet<std::string> ret(curl);
    // The value is decoded only after a completed post with status 200; otherwise it stays empty
    // while ret still carries the request.
    if (ok && curl->httpCode() == 200)
        ret.value = DecodeLink(curl->body());
    return ret;
}

} // namespace KivoCloudAPI
