/*
 * Probes a domain's proxy service: ProbeService sends a HEAD request, IsServiceAnswer judges the
 * finished transfer, and IsServiceAvailable combines both, optionally taking the Server header
 * from the answer.
 */
#include "cloudapi/ServiceAvailability.h"

#include "cloudapi/CloudConfig.h"
#include "helpers/QVStrings.h"
#include "http/CurlWrapper.h"

namespace KivoCloudAPI {

void ParseServerHeader(const std::string& headerText, std::string* server)
{
    if (!server)
        return;
    std::string::size_type start = 0;
    // The <= lets a last line without a newline be examined; a later matching line overwrites an
    // earlier one.
    while (start <= headerText.size()) {
        auto end = headerText.find('\n', start);
        if (end == std::string::npos)
            end = headerText.size();
        // Only these two spellings match, not for example "SERVER:".
        if (headerText.compare(start, 7, "server:") == 0 || headerText.compare(start, 7, "Server:") == 0) {
            auto valueStart = start + 7;
            while (valueStart < end && (headerText[valueStart] == ' ' || headerText[valueStart] == '\t'))
                ++valueStart;
            *server = headerText.substr(valueStart, end - valueStart);
        }
        start = end + 1;
    }
}

std::shared_ptr<CurlWrapper> ProbeService(const std::string& domain)
{
    auto curl = std::make_shared<CurlWrapper>(
        QV::replaceAll("https://proxy.__DOMAIN__/session/current/info", "__DOMAIN__", domain));
    curl->setTimeoutMs(kRequestTimeoutMs);
    curl->head();
    return curl;
}

bool IsServiceAnswer(const CurlWrapper& probe)
{
    if (probe.curlCode() != 0)
        return false;
    const long status = probe.httpCode();
    // Any other status, or a transfer error, counts as unavailable.
    return status == 200 || status == 401;
}

bool IsServiceAvailable(const std::string& domain, std::string* server)
{
    const auto probe = ProbeService(domain);
    // On a transfer error *server is left untouched.
    if (probe->curlCode() != 0)
        return false;
    if (server)
        ParseServerHeader(probe->header(), server);
    return IsServiceAnswer(*probe);
}

} // namespace KivoCloudAPI
