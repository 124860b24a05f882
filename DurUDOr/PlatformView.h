#pragma once

#include "DurUDOr/HeaderList.h"
#include "DurUDOr/PageMessage.h"
#include "DurUDOr/PlatformEventFunctions.h"
#include "DurUDOr/ScriptDialog.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace DurUDOr {

class EngineView;

// The system web view behind plain strings and callbacks. Engine types stay inside the engine module, which the
// first view loads (EngineLoader.h). Everything runs on the GUI thread.
class PlatformView {
public:
    using URLCallback = std::function<void(const std::string& url)>;
    using FailCallback = std::function<void(const std::string& url, const std::string& description)>;
    using MessageCallback = std::function<void(const std::string& body)>;
    using ScriptCallback = std::function<void(const std::string& value)>;

    // Without its engine module the view is inert: IsViewCreated() is false and EngineError() says why.
    PlatformView();
    ~PlatformView();
    PlatformView(const PlatformView&) = delete;
    PlatformView& operator=(const PlatformView&) = delete;

    // Wipes all stored website data, then loads the URL. Returns at once; a later Load replaces this one.
    void Load(const std::string& url);
    void SetEventFunctions(const PlatformEventFunctions& functions);
    // X11 window id of the native view, for QWindow::fromWinId.
    uintptr_t GetWKWebView() const;
    void EnableDebug(bool enable);
    void ShowInspector();
    // The page posts on the channel through window.webkit.messageHandlers[name]; messages count only from the
    // main frame of the page the program loaded.
    void AddMessageHandler(const std::string& name, PageMessageKind kind, MessageCallback callback);
    // Who shows the page's alert, confirm and prompt. Without one, confirm() gets false and prompt() null at once.
    void SetScriptDialogCallback(ScriptDialogCallback callback);
    void SetNavigationStartCallback(URLCallback callback);
    void SetNavigationCommitCallback(URLCallback callback);
    void SetNavigationFinishCallback(URLCallback callback);
    void SetURLChangedCallback(URLCallback callback);
    void SetNavigationFailCallback(FailCallback callback);
    // Called when the page's web process ended on its own (crash, killed for memory); the next Load starts a
    // new one.
    void SetWebProcessTerminatedCallback(std::function<void()> callback);
    // The callback gets the script's value later, on the GUI thread, and only when that value is a string.
    void RunJavascript(
        const std::string& script, ScriptCallback callback = [](const std::string&) {});
    std::string URL() const;
    void SetPageZoom(double factor);
    const HeaderList& GetResponseHeaders() const;
    int GetHTTPCode() const;
    bool IsViewCreated() const;
    // Why there is no view: the module's file and the loader's error; empty when the engine loaded.
    const std::string& EngineError() const;

    // Keyboard focus between Qt and the page under a window manager: X focus must sit on the page's own
    // window for keys to reach it, and on a Qt leaf window for keys to reach Qt.
    // FocusPage asks only when X focus is elsewhere, so a window manager that takes it back is not fought.
    void FocusPage();
    void GiveKeyboardFocusTo(uintptr_t nativeWindow);
    // X keyboard focus is on the page's window or inside it.
    bool PageHasKeyboardFocus() const;
    // Moves the native view out of whatever window holds it, so that destroying that window leaves the
    // view alive. Embedding it again (QWindow::fromWinId) moves it back.
    void DetachNativeView();
    // Maps the native view again when it ended up unmapped while Qt shows its container: Qt and GTK use
    // separate X connections, and the reparenting Qt does when widgets move can leave it unmapped.
    void EnsureNativeViewMapped();

private:
    std::unique_ptr<EngineView> engine;
    std::string engineError;
};

} // namespace DurUDOr
