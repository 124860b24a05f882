/*
 * Declares the WebKitGTK implementation of the engine's view interface; its overrides are defined
 * in the engine files of their concern, all sharing the one KitContext held below.
 */
#pragma once

#include "DurUDOr/EngineInterface.h"

#include <memory>

namespace DurUDOr {

struct KitContext;

// The engine side of PlatformView: WebKitGTK in a GTK window that Qt embeds by X11 window id. Its members live in
// the files of their concern around one KitContext (KitContext.h).
class WebKitView final : public EngineView {
public:
    // GTK is started on the first construction in the process.
    explicit WebKitView(const EngineHost& host);
    ~WebKitView() override;

    void Load(const std::string& url) override;
    void SetEventFunctions(const PlatformEventFunctions& functions) override;
    uintptr_t GetWKWebView() const override;
    void EnableDebug(bool enable) override;
    void ShowInspector() override;
    void AddMessageHandler(const std::string& name, PageMessageKind kind, MessageCallback callback) override;
    void SetScriptDialogCallback(ScriptDialogCallback callback) override;
    void SetNavigationStartCallback(URLCallback callback) override;
    void SetNavigationCommitCallback(URLCallback callback) override;
    void SetNavigationFinishCallback(URLCallback callback) override;
    void SetURLChangedCallback(URLCallback callback) override;
    void SetNavigationFailCallback(FailCallback callback) override;
    void SetWebProcessTerminatedCallback(std::function<void()> callback) override;
    void RunJavascript(const std::string& script, ScriptCallback callback) override;
    std::string URL() const override;
    void SetPageZoom(double factor) override;
    const HeaderList& GetResponseHeaders() const override;
    int GetHTTPCode() const override;
    bool IsViewCreated() const override;
    void FocusPage() override;
    void GiveKeyboardFocusTo(uintptr_t nativeWindow) override;
    bool PageHasKeyboardFocus() const override;
    void DetachNativeView() override;
    void EnsureNativeViewMapped() override;

private:
    // Shared so signal handlers and queued tasks can hold weak references and lock them; the
    // destructor resets it after tearing down the view, and each method checks it before use.
    std::shared_ptr<KitContext> kit;
};

} // namespace DurUDOr
