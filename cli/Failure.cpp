/*
 * Builds the error texts commands print for failed requests. requestFailure uses transferFailure's
 * text first, and describes the HTTP answer only when the transfer itself succeeded.
 */
#include "cli/Failure.h"

#include "helpers/JsonDepth.h"
#include "http/CurlWrapper.h"
#include "http/TransferFailure.h"

#include <nlohmann/json.hpp>

namespace kivo {

std::string transferFailure(const CurlWrapper& request)
{
    return transferFailureText(request);
}

std::string requestFailure(const CurlWrapper& request)
{
    std::string text = transferFailure(request);
    if (!text.empty())
        return text;
    // For status 404 and a body of {"message":"no such user"}, this becomes "<host> answered 404:
    // no such user".
    text = hostOfUrl(request.url()) + " answered " + std::to_string(request.httpCode());
    // Platform errors are {"error", "message", "status"}; show the message when there is one.
    const auto doc = QV::parseOutsideJson(request.body());
    if (doc.is_object()) {
        const auto message = doc.find("message");
        // Only a non-empty string message is appended.
        if (message != doc.end() && message->is_string() && !message->get_ref<const std::string&>().empty())
            text += ": " + message->get<std::string>();
    }
    return text;
}

} // namespace kivo
