#pragma once

// GTK headers use "signals" as an identifier, so Qt's keywords stay off in the engine's files.
#ifndef QT_NO_KEYWORDS
#define QT_NO_KEYWORDS
#endif

#include "DurUDOr/Engine/WebKitView.h"
#include "DurUDOr/HeaderList.h"
#include "DurUDOr/PlatformEventFunctions.h"

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Engine and X11 headers after Qt: Xlib's macros (None, Bool, KeyPress, FocusIn ...) break Qt headers. The engine's
// files include this header after all others of the project and Qt.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// The engine module's private context: what one view's files share. Not seen outside DurUDOr/Engine.
namespace DurUDOr {

struct KitContext;

// The data of every engine callback holds the view's context weakly: a signal or a completion that comes after the
// view is gone finds it expired and does nothing.
using WeakKit = std::weak_ptr<KitContext>;

// The data of one page-message channel's signal, freed with its connection.
struct MessageChannel {
    WeakKit kit;
    std::string name;
    PageMessageKind kind = PageMessageKind::Text;
    WebKitView::MessageCallback callback;
};

// Everything one view's signal handlers and completions need.
struct KitContext {
    GtkWidget* window = nullptr;
    WebKitWebView* webView = nullptr;
    WebKitUserContentManager* contentManager = nullptr;
    EngineHost host;
    PlatformEventFunctions events;
    WebKitView::URLCallback navigationCommitCallback;
    WebKitView::URLCallback navigationStartCallback;
    WebKitView::URLCallback navigationFinishCallback;
    WebKitView::URLCallback urlChangedCallback;
    WebKitView::FailCallback navigationFailCallback;
    std::function<void()> webProcessTerminatedCallback;
    // The page-message channels in the order added: name, and its signal on the content manager.
    std::vector<std::pair<std::string, gulong>> channels;
    // Signals of the view and its window: instance and handler, disconnected when the view goes.
    std::vector<std::pair<gpointer, gulong>> connections;
    HeaderList responseHeaders;
    int httpCode = 0;

    // A failed load still ends with a FINISHED event; it must not count as a finished page.
    bool loadFailed = false;
    // Each program Load gets a number. What an older one left queued (its start after the wipe, a certificate
    // retry) does nothing once a newer one was asked for, and its failures no longer reach the user.
    unsigned loadNumber = 0;
    unsigned startedNumber = 0;
    // Certificate retries per address, and retries after the engine cancelled a load, in the current program load.
    std::map<std::string, int> tlsRounds;
    int cancelRounds = 0;
    ScriptDialogCallback scriptDialogCallback;
    // Confirmations and prompts handed to the program and not answered yet; the view's end closes them.
    std::vector<WebKitScriptDialog*> dialogs;
    // The dialog whose signal is being handled.
    WebKitScriptDialog* dialogAsking = nullptr;
    // Messages count only from the main frame, whose postMessage the bridge script wraps with this key, and
    // only from the origin of the first page committed after the program's own Load.
    std::string bridgeKey;
    WebKitUserScript* bridgeScript = nullptr;
    std::string pageOrigin;
    bool originPending = false;
    // Receiver of tasks posted to the GUI thread; deleting it drops the tasks still queued.
    std::unique_ptr<QObject> guard = std::make_unique<QObject>();
};

// KitContext.cpp: what several concerns use.
// Connects a handler of the view's or its window's signal; its data is a WeakKit, freed with the connection.
void connectKit(gpointer instance, const char* signal, GCallback handler, const std::shared_ptr<KitContext>& kit);
// The context a handler's WeakKit data names, or null once the view is gone.
std::shared_ptr<KitContext> lockKit(gpointer data);
void disconnectKit(KitContext& kit);
// One context for all views; see KitContext.cpp.
WebKitWebContext* sharedContext();
std::string currentURL(KitContext* kit);
std::string hostOf(const std::string& url);
// "scheme://host:port" of a web address; empty for every other scheme, which never counts as the page's origin.
std::string originOf(const std::string& url);
// Pages can post messages in a loop; what they make the program log is bounded. `detail` is never a format.
void pageLog(const char* format, const std::string& detail);

// PageLoad.cpp: load sequencing and retries.
void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data);
gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* failingUri, GError* error, gpointer data);
gboolean onLoadFailedWithTlsErrors(WebKitWebView*, gchar* failingUri, GTlsCertificate* certificate,
                                   GTlsCertificateFlags, gpointer data);

// ExtraTrust.cpp: certificates that chain to the extra CA file.
bool chainsToExtraCA(GTlsCertificate* certificate, const std::string& url);
void allowCertificate(GTlsCertificate* certificate, const std::string& url);

// PageMessages.cpp: the page-message channels and the script that keys the main frame's messages.
void removeMessageChannels(KitContext& kit);
void removeBridgeScript(KitContext& kit);

// ResponseSniffing.cpp: cookies and headers of the responses the program asked for.
void sniffResponse(const std::shared_ptr<KitContext>& kit, WebKitURIResponse* response);

// ScriptDialogs.cpp: the page's alert, confirm and prompt, forwarded to the program.
gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data);
void closeScriptDialogs(KitContext& kit);

// X11Focus.cpp: the page's X11 window, and keyboard focus between it and Qt.
uintptr_t pageXid(KitContext* kit);
gboolean onButtonPress(GtkWidget*, GdkEventButton*, gpointer data);
gboolean onFocusIn(GtkWidget*, GdkEventFocus*, gpointer data);
gboolean onFocusOut(GtkWidget*, GdkEventFocus*, gpointer data);

} // namespace DurUDOr
