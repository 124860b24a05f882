/*
 * Answers page calls to the editor. A JSON request is vetted, read for its application tag,
 * promise id and call name, and dispatched by name to a VEDE::IEditor. The result and error code
 * are turned into a script line that resolves the page's promise. Calls go to the editor set with
 * setEditorImpl, or to a default editor made for each call when none is set.
 */
#include "DurUDOr/MetaCallHandler.h"

#include "DurUDOr/PageMessage.h"
#include "DurUDOr/Private/Source/VEDE/IEditor.h"
#include "DurUDOr/Private/Source/VEDEDefaultImpl/VEDEDefaultEditorImpl.h"

#include <cmath>
#include <limits>

using nlohmann::json;

namespace DurUDOr {

namespace {

// Requests whose __application differs from this are ignored.
const char* const kApplication = "vede_call_wrapper";

// Compact JSON; text the editor produced that is not valid UTF-8 is repaired instead of throwing.
std::string compact(const json& value)
{
    // -1 means no indentation, and false keeps non-ASCII text unescaped.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Numbers are truncated and booleans count as 0 or 1; anything else is refused.
bool toInt(const json& value, int* out)
{
    constexpr double kMin = std::numeric_limits<int>::min();
    constexpr double kMax = std::numeric_limits<int>::max();
    double number = 0;
    if (value.is_boolean())
        number = value.get<bool>() ? 1 : 0;
    else if (value.is_number_integer() && value.is_number_unsigned())
        number = static_cast<double>(value.get<uint64_t>());
    else if (value.is_number_integer())
        number = static_cast<double>(value.get<int64_t>());
    else if (value.is_number_float())
        number = std::trunc(value.get<double>());
    else
        return false;
    // The negated test also refuses NaN. Example: 3.9 gives 3, -3.9 gives -3, true gives 1, and
    // 3e10 is out of range.
    if (!(number >= kMin && number <= kMax))
        return false;
    *out = static_cast<int>(number);
    return true;
}

} // namespace

void MetaCallHandler::setEditorImpl(VEDE::IEditor* editorImpl)
{
    editor = editorImpl;
}

std::string MetaCallHandler::QuoteForScript(const std::string& text)
{
    std::string quoted;
    quoted.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\\': quoted += "\\\\"; break;
        case '\'': quoted += "\\'"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        default:
            if (c < 0x20) {
                static const char kHex[] = "0123456789abcdef";
                quoted += "\\x";
                quoted += kHex[c >> 4];
                quoted += kHex[c & 0xf];
            } else if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                       (static_cast<unsigned char>(text[i + 2]) == 0xa8 ||
                        static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
                // U+2028 and U+2029 end a line inside a script literal.
                quoted += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
                // Skips the two continuation bytes already written as part of the escape.
                i += 2;
            } else {
                quoted += static_cast<char>(c);
            }
        }
    }
    return quoted;
}

void MetaCallHandler::Call(const std::string& request, std::string* reply)
{
    // A request refused by IsAcceptablePageMessage, malformed JSON or a non-object gets no reply.
    if (!IsAcceptablePageMessage(request))
        return;
    const json parsed = json::parse(request, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return;

    // Read the three keys in order; a key present with a non-text value ends the reading.
    const char* const keys[] = {"__application", "promiseID", "callName"};
    std::string values[3];
    bool present[3] = {false, false, false};
    for (int i = 0; i < 3; ++i) {
        const auto it = parsed.find(keys[i]);
        if (it == parsed.end())
            continue;
        // Example: a numeric promiseID stops the loop, so callName counts as absent and nothing is
        // called.
        if (!it->is_string())
            break;
        values[i] = it->get<std::string>();
        present[i] = true;
    }
    if (!present[0] || values[0] != kApplication || !present[2])
        return;

    json result;
    const int code = Call(parsed, &result);
    // Without a promise id the call still runs, but nothing is written back; likewise when reply
    // is null.
    if (!present[1] || !reply)
        return;
    *reply = "window.__kivo_callwrapper__.resolvePromise('" + QuoteForScript(values[1]) + "', '" +
             QuoteForScript(values[2]) + "', " + compact(result) + ", " + std::to_string(code) + ");";
}

int MetaCallHandler::Call(const json& request, json* result)
{
    // The default editor lives only for this call.
    VEDEDefaultEditorImpl fallback;
    VEDE::IEditor* target = editor ? editor : &fallback;

    std::string callName;
    if (request.is_object()) {
        const auto it = request.find("callName");
        if (it != request.end() && it->is_string())
            callName = it->get<std::string>();
    }

    VEDE::Error error = VEDE::Error::OK;
    json value;
    if (callName == "GetAppName") {
        std::string name;
        error = target->appName(&name);
        if (error == VEDE::Error::OK)
            value = name;
    } else if (callName == "GetVersionString") {
        std::string text;
        error = target->versionString(&text);
        if (error == VEDE::Error::OK)
            value = text;
    } else if (callName == "GetVersion") {
        VEDE::Version version;
        error = target->version(&version);
        if (error == VEDE::Error::OK)
            value = json{{"major", version.major}, {"minor", version.minor}, {"build", version.build}};
    } else if (callName == "GetAppInfo") {
        VEDE::AppInfo info;
        error = target->appInfo(&info);
        if (error == VEDE::Error::OK)
            value = json{{"language", info.language}, {"customerID", info.customerID}};
    } else if (callName == "IsModal") {
        bool modal = false;
        error = target->isModal(0, &modal);
        value = modal;
    } else if (callName == "PostMessage") {
        const auto it = request.find("params");
        const std::string message = it != request.end() ? compact(*it) : std::string("null");
        std::string reply;
        error = target->postMessage(message, &reply);
    } else if (callName == "ResizeWindow") {
        const auto it = request.find("params");
        if (it != request.end() && it->is_object() && it->contains("width") && it->contains("height")) {
            int width = 0;
            int height = 0;
            // If params lacks either size or a size fails toInt, error stays OK and the page
            // receives null with code 0.
            if (toInt(it->at("width"), &width) && toInt(it->at("height"), &height))
                error = target->resize(0, width, height);
        }
    } else if (callName == "CloseWindow") {
        error = target->close(0);
    } else {
        // An unknown name returns code -1 with the name in the message.
        error = VEDE::Error{-1, "Unsupported Call: " + callName};
    }

    if (result) {
        // On success the result is the value built above, null for calls that set none; on failure
        // it is the error's message.
        if (error == VEDE::Error::OK)
            *result = value;
        else
            *result = error.message;
    }
    return error.code;
}

} // namespace DurUDOr
