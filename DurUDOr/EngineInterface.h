#pragma once

#include "DurUDOr/HeaderList.h"
#include "DurUDOr/PageMessage.h"
#include "DurUDOr/PlatformEventFunctions.h"
#include "DurUDOr/ScriptDialog.h"

#include <cstdint>
#include <functional>
#include <string>

// What the web engine module offers the program, in plain C++ types: the module is loaded at the first web view,
// so that a window that never shows a page never maps the engine and its toolkit.
namespace DurUDOr {

// Raised whenever the table or EngineView changes; a module built for another one is refused.
inline constexpr int kEngineInterfaceVersion = 2;

// The module's exported entry point, extern "C": returns its table.
inline constexpr const char* kEngineEntryPoint = "kivoEngineModule";

// One native web view; see PlatformView for what each call does. GUI thread only.
class EngineView {
public:
    using URLCallback = std::function<void(const std::string& url)>;
    using FailCallback = std::function<void(const std::string& url, const std::string& description)>;
    using MessageCallback = std::function<void(const std::string& body)>;
    using ScriptCallback = std::function<void(const std::string& value)>;

    virtual ~EngineView() = default;

    virtual void Load(const std::string& url) = 0;
    virtual void SetEventFunctions(const PlatformEventFunctions& functions) = 0;
    virtual uintptr_t GetWKWebView() const = 0;
    virtual void EnableDebug(bool enable) = 0;
    virtual void ShowInspector() = 0;
    virtual void AddMessageHandler(const std::string& name, PageMessageKind kind, MessageCallback callback) = 0;
    virtual void SetScriptDialogCallback(ScriptDialogCallback callback) = 0;
    virtual void SetNavigationStartCallback(URLCallback callback) = 0;
    virtual void SetNavigationCommitCallback(URLCallback callback) = 0;
    virtual void SetNavigationFinishCallback(URLCallback callback) = 0;
    virtual void SetURLChangedCallback(URLCallback callback) = 0;
    virtual void SetNavigationFailCallback(FailCallback callback) = 0;
    virtual void SetWebProcessTerminatedCallback(std::function<void()> callback) = 0;
    virtual void RunJavascript(const std::string& script, ScriptCallback callback) = 0;
    virtual std::string URL() const = 0;
    virtual void SetPageZoom(double factor) = 0;
    virtual const HeaderList& GetResponseHeaders() const = 0;
    virtual int GetHTTPCode() const = 0;
    virtual bool IsViewCreated() const = 0;
    virtual void FocusPage() = 0;
    virtual void GiveKeyboardFocusTo(uintptr_t nativeWindow) = 0;
    virtual bool PageHasKeyboardFocus() const = 0;
    virtual void DetachNativeView() = 0;
    virtual void EnsureNativeViewMapped() = 0;
};

// What the program does for the engine.
struct EngineHost {
    // A link the page opens in a new window; userGesture is false when a script clicked it.
    std::function<void(const std::string& url, bool userGesture)> newWindowLink;
};

// The module's table. interfaceVersion comes first and stays first, so any module's version can be read.
struct EngineModule {
    int interfaceVersion = 0;
    // A new view, owned by the caller; its toolkit is started on first use, on the calling (GUI) thread.
    EngineView* (*createView)(const EngineHost& host) = nullptr;
};

} // namespace DurUDOr

extern "C" {
using KivoEngineEntry = const DurUDOr::EngineModule* (*)();
}
