/*
 * Wraps an engine view that comes from a separately loaded module: the constructor asks the loader
 * for the module and builds the view through it, and every other method forwards to that view when
 * one exists. Without a view, queries answer 0, false, an empty string or an empty header list,
 * and the other calls do nothing. Links a page means for a new window go through
 * openNewWindowLink, which opens only user-clicked ones in the desktop browser and writes a
 * rate-limited note for scripted ones.
 */
#include "DurUDOr/PlatformView.h"

#include "DurUDOr/EngineInterface.h"
#include "DurUDOr/EngineLoader.h"
#include "DurUDOr/ExternalLinks.h"

#include <QElapsedTimer>

#include <cstdio>

namespace DurUDOr {

namespace {

// Standard error only, and at most once a second: a page can script such clicks without end.
void noteScriptOpenedLink(const std::string& uri)
{
    // One timer shared by every view: the first scripted link is always noted, and later ones
    // within 1000 ms of the last note are dropped without being counted.
    static QElapsedTimer sLast;
    if (sLast.isValid() && sLast.elapsed() < 1000)
        return;
    // The timer restarts only when a note is printed, so a steady stream of scripted clicks yields
    // about one line a second.
    sLast.start();
    std::fprintf(stderr, "Not opened without a click: %s\n",
                 RefusedLinkText(QUrl(QString::fromStdString(uri))).c_str());
}

// The view never opens windows; a link meant for one goes to the user's browser instead. A script can click
// links too; only the user's own click may send the browser somewhere.
void openNewWindowLink(const std::string& uri, bool userGesture)
{
    // A link without a user gesture is only noted on standard error, never opened.
    if (userGesture)
        OpenInDesktopBrowser(QUrl(QString::fromStdString(uri)));
    else
        noteScriptOpenedLink(uri);
}

} // namespace

PlatformView::PlatformView()
{
    const EngineLoad& load = LoadEngine();
    EngineHost host;
    host.newWindowLink = openNewWindowLink;
    // Without a module, engine stays null and the loader's error is kept; otherwise engine owns
    // the view createView returns.
    if (load.module)
        engine.reset(load.module->createView(host));
    else
        engineError = load.error;
    // A view whose toolkit failed to start is still kept, so calls keep forwarding to it;
    // EngineError and IsViewCreated are what report the failure.
    if (engine && !engine->IsViewCreated())
        engineError = "The web view cannot be shown: its toolkit (GTK) did not start on this display.";
}

PlatformView::~PlatformView() = default;

const std::string& PlatformView::EngineError() const
{
    return engineError;
}

void PlatformView::Load(const std::string& url)
{
    if (engine)
        engine->Load(url);
}

void PlatformView::SetEventFunctions(const PlatformEventFunctions& functions)
{
    if (engine)
        engine->SetEventFunctions(functions);
}

uintptr_t PlatformView::GetWKWebView() const
{
    return engine ? engine->GetWKWebView() : 0;
}

void PlatformView::EnableDebug(bool enable)
{
    if (engine)
        engine->EnableDebug(enable);
}

void PlatformView::ShowInspector()
{
    if (engine)
        engine->ShowInspector();
}

void PlatformView::AddMessageHandler(const std::string& name, PageMessageKind kind, MessageCallback callback)
{
    if (engine)
        engine->AddMessageHandler(name, kind, std::move(callback));
}

void PlatformView::SetScriptDialogCallback(ScriptDialogCallback callback)
{
    if (engine)
        engine->SetScriptDialogCallback(std::move(callback));
}

void PlatformView::SetNavigationStartCallback(URLCallback callback)
{
    if (engine)
        engine->SetNavigationStartCallback(std::move(callback));
}

void PlatformView::SetNavigationCommitCallback(URLCallback callback)
{
    if (engine)
        engine->SetNavigationCommitCallback(std::move(callback));
}

void PlatformView::SetNavigationFinishCallback(URLCallback callback)
{
    if (engine)
        engine->SetNavigationFinishCallback(std::move(callback));
}

void PlatformView::SetURLChangedCallback(URLCallback callback)
{
    if (engine)
        engine->SetURLChangedCallback(std::move(callback));
}

void PlatformView::SetNavigationFailCallback(FailCallback callback)
{
    if (engine)
        engine->SetNavigationFailCallback(std::move(callback));
}

void PlatformView::SetWebProcessTerminatedCallback(std::function<void()> callback)
{
    if (engine)
        engine->SetWebProcessTerminatedCallback(std::move(callback));
}

void PlatformView::RunJavascript(const std::string& script, ScriptCallback callback)
{
    if (engine)
        engine->RunJavascript(script, std::move(callback));
}

std::string PlatformView::URL() const
{
    return engine ? engine->URL() : std::string();
}

void PlatformView::SetPageZoom(double factor)
{
    if (engine)
        engine->SetPageZoom(factor);
}

const HeaderList& PlatformView::GetResponseHeaders() const
{
    // A static empty list, so the returned reference stays valid when there is no engine.
    static const HeaderList kEmpty;
    return engine ? engine->GetResponseHeaders() : kEmpty;
}

int PlatformView::GetHTTPCode() const
{
    return engine ? engine->GetHTTPCode() : 0;
}

bool PlatformView::IsViewCreated() const
{
    // False both without an engine and when the engine's view did not start.
    return engine && engine->IsViewCreated();
}

void PlatformView::FocusPage()
{
    if (engine)
        engine->FocusPage();
}

void PlatformView::GiveKeyboardFocusTo(uintptr_t nativeWindow)
{
    if (engine)
        engine->GiveKeyboardFocusTo(nativeWindow);
}

bool PlatformView::PageHasKeyboardFocus() const
{
    return engine && engine->PageHasKeyboardFocus();
}

void PlatformView::DetachNativeView()
{
    if (engine)
        engine->DetachNativeView();
}

void PlatformView::EnsureNativeViewMapped()
{
    if (engine)
        engine->EnsureNativeViewMapped();
}

} // namespace DurUDOr
