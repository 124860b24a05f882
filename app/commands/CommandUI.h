#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// What a command asks of the user and shows them; the state it works on is the session model's. The home window
// answers with its dialogs, toasts, console and busy line; a test with a script. GUI thread only.
class CommandUI {
public:
    virtual ~CommandUI() = default;

    // A line of text; no value when cancelled. An empty answer is an answer.
    virtual std::optional<std::string> askText(const std::string& title, const std::string& label,
                                               const std::string& defaultText) = 0;
    // One of `items`, the first one offered; no value when cancelled.
    virtual std::optional<std::string> choose(const std::string& title, const std::string& label,
                                              const std::vector<std::string>& items) = 0;
    // A yes-or-no question; `name` says which one it is (the window names its dialog so).
    virtual bool confirm(const std::string& name, const std::string& question) = 0;

    // The one way to tell the user something: a toast, and the text as a console line where it never forms links
    // (it quotes server and user text). Adds no line end.
    virtual void showMessage(const std::string& text) = 0;
    // A toast alone.
    virtual void toast(const std::string& text) = 0;
    // Console markup appended as it is ("[label](target)" pieces are links); adds no line end.
    virtual void console(const std::string& markup) = 0;

    // Runs `work` (a command's network calls) off the GUI thread and returns when it is done. The user may cancel
    // meanwhile, which aborts its transfers at once; `work` then returns with its failure.
    virtual void wait(const std::function<void()>& work) = 0;

    // A web address in the desktop's browser; anything else is refused with a console line.
    virtual void openLink(const std::string& url) = 0;
    virtual std::string clipboardText() = 0;
    virtual void copyToClipboard(const std::string& text) = 0;

    // Refreshes the sign-in status shown, starting with the token file read anew.
    virtual void refreshStatus() = 0;
};
