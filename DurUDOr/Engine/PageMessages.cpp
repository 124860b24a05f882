#include "DurUDOr/MetaCallHandler.h"
#include "DurUDOr/PageMessage.h"

#include <QRandomGenerator>

#include "DurUDOr/Engine/KitContext.h"

#include <cstring>
#include <optional>

// The page-message channels: messages the page posts through window.webkit.messageHandlers, taken only from the
// main frame of the page the program loaded, and bounded in size and depth.
namespace DurUDOr {

namespace {

// Thrown by boundedJson's replacer; told apart from the page's own errors.
const char* const kTooLong = "kivoSSO: page message too long";

// Compact JSON of a page's object, as JSON.stringify writes it, or nothing (*tooLong set when the reason was its
// length). The message is a graph: a member it holds many times, or many levels deep, is written each time, so a
// small message can stand for gigabytes of text. The replacer counts what would be written, at least, and stops
// past the size limit before it is.
std::optional<std::string> boundedJson(JSCValue* value, bool* tooLong, std::string* error)
{
    JSCContext* context = jsc_value_get_context(value);
    const std::string source =
        "(function (value) {\n"
        "  var left = " +
        std::to_string(kMaxPageMessageBytes) +
        ";\n"
        "  return JSON.stringify(value, function (name, member) {\n"
        "    var type = typeof member;\n"
        "    left -= 1 + (Array.isArray(this) ? 0 : name.length + 3) +\n"
        "      (type === 'string' ? member.length + 2 : type === 'number' ? String(member).length : 2);\n"
        "    if (left < 0)\n"
        "      throw new RangeError('" +
        std::string(kTooLong) +
        "');\n"
        "    return member;\n"
        "  });\n"
        "})";
    JSCValue* stringify = jsc_context_evaluate(context, source.c_str(), -1);
    JSCValue* result = jsc_value_is_function(stringify)
                           ? jsc_value_function_call(stringify, JSC_TYPE_VALUE, value, G_TYPE_NONE)
                           : nullptr;
    std::optional<std::string> json;
    if (JSCException* exception = jsc_context_get_exception(context)) {
        const char* message = jsc_exception_get_message(exception);
        *tooLong = message && std::strcmp(message, kTooLong) == 0;
        *error = message ? message : "unknown";
        jsc_context_clear_exception(context);
    } else if (result && jsc_value_is_string(result)) {
        gchar* text = jsc_value_to_string(result);
        json = text ? std::string(text) : std::string();
        g_free(text);
    } else {
        *error = "not serialisable";
    }
    if (result)
        g_object_unref(result);
    g_object_unref(stringify);
    return json;
}

void deliverMessage(const MessageChannel* channel, JSCValue* value)
{
    WebKitView::MessageCallback callback = channel->callback;
    const bool objects = channel->kind == PageMessageKind::TextAndObjects;
    if (jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        const size_t length = text ? std::strlen(text) : 0;
        if (length > kMaxPageMessageBytes)
            pageLog("kivoSSO: refused a page message on %s: too long", channel->name);
        else if (callback)
            callback(text ? std::string(text, length) : std::string());
        g_free(text);
        return;
    }
    // Objects (not arrays, not functions), on a channel that takes them, arrive as indented JSON.
    if (!objects || !jsc_value_is_object(value) || jsc_value_is_array(value) || jsc_value_is_function(value))
        return;
    bool tooLong = false;
    std::string error;
    const std::optional<std::string> compact = boundedJson(value, &tooLong, &error);
    if (!compact && !tooLong) {
        pageLog("Got an error: %s", error);
        return;
    }
    // Laid out as the engine's indented JSON, once depth and size are known to be within the limits.
    std::optional<std::string> text;
    if (compact && IsAcceptablePageMessage(*compact))
        text = IndentCompactJson(*compact);
    if (!text) {
        pageLog("kivoSSO: refused a page message on %s: too long or nested too deeply", channel->name);
        return;
    }
    if (callback)
        callback(*text);
}

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    const MessageChannel* channel = static_cast<MessageChannel*>(data);
    const std::shared_ptr<KitContext> kit = channel->kit.lock();
    if (!kit)
        return;
    JSCValue* envelope = webkit_javascript_result_get_js_value(result);
    // Only the main frame's postMessage is wrapped with the key; other frames can only post bare values.
    bool keyed = false;
    if (jsc_value_is_array(envelope)) {
        JSCValue* key = jsc_value_object_get_property_at_index(envelope, 0);
        if (jsc_value_is_string(key)) {
            gchar* text = jsc_value_to_string(key);
            keyed = text && !kit->bridgeKey.empty() && kit->bridgeKey == text;
            g_free(text);
        }
        g_object_unref(key);
    }
    if (!keyed) {
        pageLog("kivoSSO: refused a page message on %s: not from the main frame", channel->name);
        return;
    }
    const std::string origin = originOf(currentURL(kit.get()));
    if (origin.empty() || origin != kit->pageOrigin) {
        pageLog("kivoSSO: refused a page message from %s: not the origin of the page loaded", origin);
        return;
    }
    JSCValue* value = jsc_value_object_get_property_at_index(envelope, 1);
    deliverMessage(channel, value);
    g_object_unref(value);
}

// Wraps the main frame's postMessage of the channels so that its messages carry the key. Run at document start,
// before any script of the page; subframes never get it.
void installBridgeScript(KitContext* kit)
{
    if (kit->bridgeKey.empty()) {
        QRandomGenerator* random = QRandomGenerator::system();
        static const char kHex[] = "0123456789abcdef";
        for (int i = 0; i < 32; ++i)
            kit->bridgeKey += kHex[random->bounded(16)];
    }
    if (kit->bridgeScript) {
        webkit_user_content_manager_remove_script(kit->contentManager, kit->bridgeScript);
        webkit_user_script_unref(kit->bridgeScript);
    }
    // On the prototype: handler objects are wrappers that the engine may collect and make anew.
    const std::string source = "(function () {\n"
                               "  var key = '" +
                               kit->bridgeKey +
                               "';\n"
                               "  var handlers = window.webkit && window.webkit.messageHandlers;\n"
                               "  var any = handlers && handlers['" +
                               MetaCallHandler::QuoteForScript(kit->channels.front().first) +
                               "'];\n"
                               "  if (!any)\n"
                               "    return;\n"
                               "  var prototype = Object.getPrototypeOf(any);\n"
                               "  var send = prototype.postMessage;\n"
                               "  Object.defineProperty(prototype, 'postMessage', { value: function (message) {\n"
                               "    return send.call(this, [key, message]);\n"
                               "  } });\n"
                               "})();\n";
    kit->bridgeScript = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(kit->contentManager, kit->bridgeScript);
}

} // namespace

void removeMessageChannels(KitContext& kit)
{
    if (!kit.contentManager)
        return;
    for (const auto& [name, signalId] : kit.channels) {
        g_signal_handler_disconnect(kit.contentManager, signalId);
        webkit_user_content_manager_unregister_script_message_handler(kit.contentManager, name.c_str());
    }
}

void removeBridgeScript(KitContext& kit)
{
    if (kit.bridgeScript) {
        if (kit.contentManager)
            webkit_user_content_manager_remove_script(kit.contentManager, kit.bridgeScript);
        webkit_user_script_unref(kit.bridgeScript);
        kit.bridgeScript = nullptr;
    }
}

void WebKitView::AddMessageHandler(const std::string& name, PageMessageKind kind, MessageCallback callback)
{
    if (!kit || !kit->contentManager)
        return;
    auto freeChannel = [](gpointer data, GClosure*) { delete static_cast<MessageChannel*>(data); };
    const std::string signal = "script-message-received::" + name;
    const gulong signalId = g_signal_connect_data(kit->contentManager, signal.c_str(), G_CALLBACK(onScriptMessage),
                                                  new MessageChannel{kit, name, kind, std::move(callback)}, freeChannel,
                                                  GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler(kit->contentManager, name.c_str());
    kit->channels.emplace_back(name, signalId);
    installBridgeScript(kit.get());
}

} // namespace DurUDOr
