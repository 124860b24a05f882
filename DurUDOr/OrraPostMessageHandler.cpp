/*
 * Screens a page's post-message by size and nesting, parses it without exceptions, and acts only
 * on an object whose "__application" matches and whose "message" object is named "setSelection".
 * Each usable entry of the message's "value" array becomes an Asset, and the whole list goes to
 * the selection callback. A failed screen, failed parse or malformed value returns with *reply
 * left as it was.
 */
#include "DurUDOr/OrraPostMessageHandler.h"

#include "DurUDOr/PageMessage.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

void OrraPostMessageHandler::setOnSetSelectionCallback(SelectionCallback callback)
{
    onSetSelection = std::move(callback);
}

void OrraPostMessageHandler::process(const std::string& message, std::string* reply)
{
    if (!DurUDOr::IsAcceptablePageMessage(message))
        return;
    const json parsed = json::parse(message, nullptr, false);
    if (parsed.is_discarded())
        return;

    const auto understood = [&] {
        if (!parsed.is_object())
            return false;
        const auto app = parsed.find("__application");
        const auto body = parsed.find("message");
        if (app == parsed.end() || *app != "zovazized_appconnector" || body == parsed.end() || !body->is_object())
            return false;
        const auto name = body->find("name");
        return name != body->end() && *name == "setSelection";
    };
    if (!understood()) {
        if (reply)
            reply->clear();
        return;
    }

    std::vector<Asset> assets;
    const json& body = parsed.at("message");
    const auto value = body.find("value");
    // A missing or null value still reaches the callback, with an empty list.
    if (value != body.end() && !value->is_null()) {
        // A malformed selection is dropped whole rather than delivered in part.
        if (!value->is_array())
            return;
        for (const json& item : *value) {
            // Entries that are not objects or lack "id" or "path" are skipped, but one whose id or
            // path is not a string drops the whole message.
            if (!item.is_object() || !item.contains("id") || !item.contains("path"))
                continue;
            const json& id = item.at("id");
            const json& path = item.at("path");
            if (!id.is_string() || !path.is_string())
                return;
            assets.push_back(Asset{id.get<std::string>(), path.get<std::string>()});
        }
    }
    if (onSetSelection)
        onSetSelection(assets);
    if (reply)
        reply->clear();
}
