#pragma once

// GTK headers use "signals" as an identifier, so Qt's keywords stay off in the engine's files.
#ifndef QT_NO_KEYWORDS
#define QT_NO_KEYWORDS
#endif

#include "DurUDOr/Engine/WebKitView.h"
#include "DurUDOr/HeaderList.h"
#include "DurUDOr/PlatformEventFunctions.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Engine and X11 headers after Qt: Xlib's macros (None, Bool, KeyPress, FocusIn ...) break Qt headers. The engine's
// files include this header after all others of the project and Qt.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// The engine module's private context: what one view's files share. Not seen outside DurUDOr/Engine.
namespace DurUDOr {

struct MessageHandler {
    KitContext* kit = nullptr;
    std::string name;
    WebKitView::MessageCallback callback;
    gulong signalId = 0;
};

struct PendingDialog {
    QPointer<QDialog> box;
    WebKitScriptDialog* dialog = nullptr;
};

// Everything the engine's signal handlers need; shared weakly with asynchronous completions so that a view
// destroyed before they finish is never touched.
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
    std::vector<std::unique_ptr<MessageHandler>> messageHandlers;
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
    std::vector<PendingDialog> dialogs;
    // The script dialog on screen; pages get one at a time.
    QPointer<QDialog> openDialog;
    // Messages count only from the main frame, whose postMessage the bridge script wraps with this key, and
    // only from the origin of the first page committed after the program's own Load.
    std::string bridgeKey;
    WebKitUserScript* bridgeScript = nullptr;
    std::string pageOrigin;
    bool originPending = false;
    // Receiver of tasks posted to the GUI thread; deleting it drops the tasks still queued.
    std::unique_ptr<QObject> guard = std::make_unique<QObject>();
};

using WeakKit = std::weak_ptr<KitContext>;

// Holds the shared pointer so that handlers can hand weak references to asynchronous work.
struct SharedKitHolder {
    std::weak_ptr<KitContext> kit;
};

// X11Focus.cpp: the page's X11 window, and keyboard focus between it and Qt.
uintptr_t pageXid(KitContext* kit);
gboolean onButtonPress(GtkWidget*, GdkEventButton*, gpointer data);
gboolean onFocusIn(GtkWidget*, GdkEventFocus*, gpointer data);
gboolean onFocusOut(GtkWidget*, GdkEventFocus*, gpointer data);

} // namespace DurUDOr
