#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace VEDE {
class IEditor;
}

namespace DurUDOr {

// Turns one bridge request from a page into an editor call and the script that settles the page's promise.
class MetaCallHandler {
public:
    void setEditorImpl(VEDE::IEditor* editor);

    // Writes the reply script into *reply only when the request carries a promise ID.
    void Call(const std::string& request, std::string* reply);

    // Stores the result value, or the error message as a JSON string, in *result; returns the error code.
    int Call(const nlohmann::json& request, nlohmann::json* result);

    // The text inside a single-quoted script literal, so a page's IDs cannot end the literal early.
    static std::string QuoteForScript(const std::string& text);

private:
    VEDE::IEditor* editor = nullptr;
};

} // namespace DurUDOr
