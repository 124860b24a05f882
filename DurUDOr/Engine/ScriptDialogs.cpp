#include "DurUDOr/Engine/KitContext.h"

#include <algorithm>

// The page's alert, confirm and prompt: handed to the program, which decides how to ask; its answer goes back to
// the page.
namespace DurUDOr {

namespace {

// Applies the program's answer to a dialog still waiting for one; nothing once the view's end has closed it.
void answerDialog(const WeakKit& weak, WebKitScriptDialog* dialog, bool accepted, const std::string& text)
{
    auto kit = weak.lock();
    if (!kit)
        return;
    auto pending = std::find(kit->dialogs.begin(), kit->dialogs.end(), dialog);
    if (pending == kit->dialogs.end())
        return;
    kit->dialogs.erase(pending);
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        // Without a text the page's prompt() gets null.
        if (accepted)
            webkit_script_dialog_prompt_set_text(dialog, text.c_str());
    } else {
        webkit_script_dialog_confirm_set_confirmed(dialog, accepted);
    }
    // Answered while the engine is still asking, the dialog is the engine's to close once it lets go of it: closed
    // here, it would be gone from under the engine's own release.
    if (dialog != kit->dialogAsking)
        webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
}

} // namespace

gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    auto kit = lockKit(data);
    if (!kit)
        return FALSE;
    // Handled without an answer, confirm() gives false and prompt() null.
    const ScriptDialogCallback show = kit->scriptDialogCallback;
    if (!show)
        return TRUE;
    ScriptDialog request;
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    request.kind = type == WEBKIT_SCRIPT_DIALOG_ALERT    ? ScriptDialog::Kind::Alert
                   : type == WEBKIT_SCRIPT_DIALOG_PROMPT ? ScriptDialog::Kind::Prompt
                                                         : ScriptDialog::Kind::Confirm;
    request.pageURL = currentURL(kit.get());
    const gchar* message = webkit_script_dialog_get_message(dialog);
    request.message = message ? message : "";
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        const gchar* text = webkit_script_dialog_prompt_get_default_text(dialog);
        request.defaultText = text ? text : "";
    }

    bool shown = false;
    if (request.kind == ScriptDialog::Kind::Alert) {
        // The page goes on at once.
        shown = show(request, [](bool, const std::string&) {});
    } else {
        webkit_script_dialog_ref(dialog);
        kit->dialogs.push_back(dialog);
        WeakKit weak = kit;
        kit->dialogAsking = dialog;
        shown = show(request, [weak, dialog](bool accepted, const std::string& text) {
            answerDialog(weak, dialog, accepted, text);
        });
        if (!shown)
            answerDialog(weak, dialog, false, std::string());
        kit->dialogAsking = nullptr;
    }
    // One at a time: a page calling alert() in a loop must not bury the desktop.
    if (!shown)
        pageLog("kivoSSO: refused a script dialog of %s while another is open", hostOf(request.pageURL));
    return TRUE;
}

void closeScriptDialogs(KitContext& kit)
{
    for (WebKitScriptDialog* dialog : kit.dialogs) {
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
    }
    kit.dialogs.clear();
}

} // namespace DurUDOr
