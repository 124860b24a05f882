#include "cli/Failure.h"

#include "helpers/JsonDepth.h"
#include "http/CurlWrapper.h"
#include "http/TransferFailure.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

namespace kivo {

std::string urlHost(const std::string& url)
{
    CURLU* parsed = curl_url();
    std::string host;
    if (parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* name = nullptr;
        if (curl_url_get(parsed, CURLUPART_HOST, &name, 0) == CURLUE_OK && name) {
            host = name;
            char* port = nullptr;
            if (curl_url_get(parsed, CURLUPART_PORT, &port, 0) == CURLUE_OK && port)
                host += std::string(":") + port;
            curl_free(port);
        }
        curl_free(name);
    }
    curl_url_cleanup(parsed);
    return host;
}

std::string transferFailure(const CurlWrapper& request)
{
    return transferFailureText(request);
}

std::string requestFailure(const CurlWrapper& request)
{
    std::string text = transferFailure(request);
    if (!text.empty())
        return text;
    text = hostOfUrl(request.url()) + " answered " + std::to_string(request.httpCode());
    // Platform errors are {"error", "message", "status"}; show the message when there is one.
    const auto doc = QV::parseOutsideJson(request.body());
    if (doc.is_object()) {
        const auto message = doc.find("message");
        if (message != doc.end() && message->is_string() && !message->get_ref<const std::string&>().empty())
            text += ": " + message->get<std::string>();
    }
    return text;
}

} // namespace kivo
