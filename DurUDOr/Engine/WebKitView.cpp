/*
 * Builds one WebKitGTK page inside an undecorated top-level GTK window and connects its signals to
 * the program's callbacks. The constructor creates the settings, view and window, parks the window
 * off screen, then connects each signal with the shared KitContext as data. Every handler first
 * locks that context and returns when it is gone. The other methods act only while the context and
 * view exist. The destructor tears down in an order that keeps late signals and queued work away
 * from freed state.
 */
#include <QObject>

#include "DurUDOr/Engine/KitContext.h"

// The view's lifecycle: the GTK window and web view, their signals, and the calls that need no concern of their own.
namespace DurUDOr {

namespace {

// Appended after a space to WebKit's default user agent in the constructor.
const char* const kApplicationName = "KivoCloudClient/1.0 Zelpin+/1.0";

bool ensureGtk()
{
    // A function-local static: GTK is initialised once per process and a failed gtk_init_check is
    // never retried, so every later view also gets false.
    static const bool ok = [] {
        // The page is embedded by X11 window id.
        gdk_set_allowed_backends("x11");
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    return ok;
}

void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    const std::shared_ptr<KitContext> kit = lockKit(data);
    if (!kit)
        return;
    // Ended through the API means on purpose; anything else left a blank view behind.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !kit->webProcessTerminatedCallback)
        return;
    // Copied before the call so the function being run stays alive even if it replaces or clears
    // the stored callback.
    std::function<void()> callback = kit->webProcessTerminatedCallback;
    callback();
}

void onURLChanged(GObject*, GParamSpec*, gpointer data)
{
    const std::shared_ptr<KitContext> kit = lockKit(data);
    if (!kit)
        return;
    WebKitView::URLCallback callback = kit->urlChangedCallback;
    const gchar* uri = webkit_web_view_get_uri(kit->webView);
    if (callback && uri)
        callback(uri);
}

gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data)
{
    const std::shared_ptr<KitContext> kit = lockKit(data);
    if (!kit)
        return FALSE;
    // Only Escape, and only with a handler set, is consumed; returning FALSE lets every other key
    // go on to the page.
    if (event->keyval != GDK_KEY_Escape || !kit->events.escapeCallback)
        return FALSE;
    auto callback = kit->events.escapeCallback;
    callback();
    return TRUE;
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto kit = lockKit(data);
    if (!kit)
        return FALSE;
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        // The view never opens windows; a link meant for one goes to the user's browser as well.
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        // Only link clicks reach the host, with their user-gesture flag; other navigation types
        // are passed to no one, and the decision is used either way.
        if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
            auto open = kit->host.newWindowLink;
            if (uri && open)
                open(uri, webkit_navigation_action_is_user_gesture(action));
        }
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(
            WEBKIT_RESPONSE_POLICY_DECISION(decision));
        // The extra reference keeps the response alive through sniffResponse, whatever use() does
        // with the decision that holds it.
        g_object_ref(response);
        webkit_policy_decision_use(decision);
        sniffResponse(kit, response);
        g_object_unref(response);
        return TRUE;
    }
    // TRUE tells WebKit this handler has decided, so no default handling follows.
    default: webkit_policy_decision_use(decision); return TRUE;
    }
}

} // namespace

// The host is stored before GTK starts, so it is set even when GTK fails and nothing else is
// created.
WebKitView::WebKitView(const EngineHost& host) : kit(std::make_shared<KitContext>())
{
    kit->host = host;
    if (!ensureGtk())
        return;

    kit->contentManager = webkit_user_content_manager_new();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    const gchar* agent = webkit_settings_get_user_agent(settings);
    const std::string userAgent = std::string(agent ? agent : "") + " " + kApplicationName;
    webkit_settings_set_user_agent(settings, userAgent.c_str());

    kit->webView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sharedContext(),
                                                "user-content-manager", kit->contentManager, "settings", settings,
                                                nullptr));
    g_object_unref(settings);

    kit->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(kit->window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(kit->window), 600, 480);
    gtk_container_add(GTK_CONTAINER(kit->window), GTK_WIDGET(kit->webView));
    // Realized first, since gtk_widget_get_window only returns a GdkWindow for a realized widget.
    gtk_widget_realize(kit->window);
    // Mapped outside the window manager's reach, off screen, until Qt reparents it into its container.
    gdk_window_set_override_redirect(gtk_widget_get_window(kit->window), TRUE);
    gtk_window_move(GTK_WINDOW(kit->window), -10000, -10000);
    gtk_widget_show_all(kit->window);
    // GTK's requests travel on its own X connection: the server must have the off-screen position and the
    // map before Qt reparents the window into its container, or the late move hides it in there.
    gdk_display_sync(gtk_widget_get_display(kit->window));

    // Connected only once the view and window exist; each handler gets the shared context to lock.
    connectKit(kit->webView, "load-changed", G_CALLBACK(onLoadChanged), kit);
    connectKit(kit->webView, "load-failed", G_CALLBACK(onLoadFailed), kit);
    connectKit(kit->webView, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), kit);
    connectKit(kit->webView, "notify::uri", G_CALLBACK(onURLChanged), kit);
    connectKit(kit->webView, "focus-in-event", G_CALLBACK(onFocusIn), kit);
    connectKit(kit->webView, "focus-out-event", G_CALLBACK(onFocusOut), kit);
    connectKit(kit->window, "key-press-event", G_CALLBACK(onKeyPress), kit);
    connectKit(kit->webView, "decide-policy", G_CALLBACK(onDecidePolicy), kit);
    connectKit(kit->webView, "button-press-event", G_CALLBACK(onButtonPress), kit);
    connectKit(kit->webView, "load-failed-with-tls-errors", G_CALLBACK(onLoadFailedWithTlsErrors), kit);
    connectKit(kit->webView, "script-dialog", G_CALLBACK(onScriptDialog), kit);
}

WebKitView::~WebKitView()
{
    if (!kit)
        return;
    // The guard goes first: queued script results and focus timers are tied to it, so none of them
    // runs after this point.
    kit->guard.reset();
    removeMessageChannels(*kit);
    // Pending dialogs are closed and released here, so an answer arriving later finds nothing left
    // to apply.
    closeScriptDialogs(*kit);
    // No signal of the view or its window reaches the context from here on.
    disconnectKit(*kit);
    // Destroying the window also destroys the web view it contains, and happens only after the
    // handlers were disconnected.
    if (kit->window)
        gtk_widget_destroy(kit->window);
    removeBridgeScript(*kit);
    if (kit->contentManager)
        g_object_unref(kit->contentManager);
    // A handler or task that locked the context may still hold it; clearing these keeps such a
    // holder from calling into the program.
    kit->navigationStartCallback = nullptr;
    kit->navigationCommitCallback = nullptr;
    kit->navigationFinishCallback = nullptr;
    kit->urlChangedCallback = nullptr;
    kit->window = nullptr;
    kit->webView = nullptr;
    kit->contentManager = nullptr;
    kit.reset();
}

void WebKitView::SetEventFunctions(const PlatformEventFunctions& functions)
{
    if (kit)
        kit->events = functions;
}

uintptr_t WebKitView::GetWKWebView() const
{
    return pageXid(kit.get());
}

void WebKitView::EnableDebug(bool enable)
{
    if (!kit || !kit->webView)
        return;
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(kit->webView), enable);
}

void WebKitView::ShowInspector()
{
    if (kit && kit->webView)
        webkit_web_inspector_show(webkit_web_view_get_inspector(kit->webView));
}

// Setters only store into the context; handlers read the stored value at each signal, so a new
// callback applies from the next signal on.
void WebKitView::SetNavigationStartCallback(URLCallback callback)
{
    if (kit)
        kit->navigationStartCallback = std::move(callback);
}

void WebKitView::SetNavigationCommitCallback(URLCallback callback)
{
    if (kit)
        kit->navigationCommitCallback = std::move(callback);
}

void WebKitView::SetNavigationFinishCallback(URLCallback callback)
{
    if (kit)
        kit->navigationFinishCallback = std::move(callback);
}

void WebKitView::SetURLChangedCallback(URLCallback callback)
{
    if (kit)
        kit->urlChangedCallback = std::move(callback);
}

void WebKitView::SetNavigationFailCallback(FailCallback callback)
{
    if (kit)
        kit->navigationFailCallback = std::move(callback);
}

void WebKitView::SetScriptDialogCallback(ScriptDialogCallback callback)
{
    if (kit)
        kit->scriptDialogCallback = std::move(callback);
}

void WebKitView::SetWebProcessTerminatedCallback(std::function<void()> callback)
{
    if (kit)
        kit->webProcessTerminatedCallback = std::move(callback);
}

namespace {

// Allocated per evaluation and handed to GLib as user data; scriptFinished takes ownership back.
// The weak pointer keeps an unfinished evaluation from holding the context alive.
struct ScriptRequest {
    WeakKit kit;
    WebKitView::ScriptCallback callback;
};

void scriptFinished(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<ScriptRequest> request(static_cast<ScriptRequest*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error) {
        g_error_free(error);
        return;
    }
    if (!value)
        return;
    const bool isString = jsc_value_is_string(value);
    std::string text;
    if (isString) {
        gchar* raw = jsc_value_to_string(value);
        text = raw ? raw : "";
        g_free(raw);
    }
    g_object_unref(value);
    auto kit = request->kit.lock();
    // A failed evaluation, a missing value or a non-string result never reaches the callback.
    if (!isString || !kit || !kit->guard || !request->callback)
        return;
    // Queued on the guard: the callback runs later from Qt's event loop, not inside this GLib
    // callback, and not at all if the guard is destroyed first.
    QMetaObject::invokeMethod(
        kit->guard.get(), [callback = std::move(request->callback), text] { callback(text); }, Qt::QueuedConnection);
}

} // namespace

void WebKitView::RunJavascript(const std::string& script, ScriptCallback callback)
{
    if (!kit || !kit->webView)
        return;
    // The length is passed explicitly; the null arguments leave world name, source URI and
    // cancellable unset.
    webkit_web_view_evaluate_javascript(kit->webView, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, scriptFinished, new ScriptRequest{kit, std::move(callback)});
}

std::string WebKitView::URL() const
{
    return currentURL(kit.get());
}

void WebKitView::SetPageZoom(double factor)
{
    if (kit && kit->webView)
        webkit_web_view_set_zoom_level(kit->webView, factor);
}

const HeaderList& WebKitView::GetResponseHeaders() const
{
    // A static empty list gives a reference that stays valid when no context exists.
    static const HeaderList kEmpty;
    return kit ? kit->responseHeaders : kEmpty;
}

int WebKitView::GetHTTPCode() const
{
    return kit ? kit->httpCode : 0;
}

bool WebKitView::IsViewCreated() const
{
    return kit && kit->webView;
}

namespace {

EngineView* createView(const EngineHost& host)
{
    return new WebKitView(host);
}

// The version comes first so the loader can compare it before using createView.
const EngineModule kModule{kEngineInterfaceVersion, createView};

} // namespace

} // namespace DurUDOr

// C linkage and default visibility let dlsym find it under kEngineEntryPoint; it returns the
// static table, valid while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const DurUDOr::EngineModule* kivoEngineModule()
{
    return &DurUDOr::kModule;
}
