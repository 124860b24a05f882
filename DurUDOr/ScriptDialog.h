#pragma once

#include <functional>
#include <string>

namespace DurUDOr {

// A page's alert(), confirm() or prompt(), which the engine hands to the program to show.
struct ScriptDialog {
    enum class Kind { Alert, Confirm, Prompt };
    Kind kind = Kind::Alert;
    // The address of the page that asks.
    std::string pageURL;
    std::string message;
    // prompt() only.
    std::string defaultText;
};

// The user's answer, at most once: confirm() gets `accepted`, prompt() `text` when accepted and null when not. An
// alert takes none: the page goes on at once.
using ScriptDialogAnswer = std::function<void(bool accepted, const std::string& text)>;
// Shows the dialog and answers it later. False when it is refused (one is already on screen): confirm() then gets
// false and prompt() null at once.
using ScriptDialogCallback = std::function<bool(const ScriptDialog& dialog, ScriptDialogAnswer answer)>;

} // namespace DurUDOr
