#include <QGuiApplication>
#include <QTimer>

#include "DurUDOr/Engine/KitContext.h"

// The page's own X11 window: keyboard focus between it and Qt's windows, and its place in Qt's window tree.
namespace DurUDOr {

uintptr_t pageXid(KitContext* kit)
{
    if (!kit || !kit->window)
        return 0;
    GdkWindow* gdkWindow = gtk_widget_get_window(kit->window);
    return gdkWindow ? gdk_x11_window_get_xid(gdkWindow) : 0;
}

namespace {

// Qt re-activates its top-level window shortly after a click; focus is handed over again after that.
const int kFocusRepeatMs = 50;

void setXFocus(uintptr_t xid)
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display) || !xid)
        return;
    // The target may be unmapped at this moment; X would answer BadMatch.
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), static_cast<Window>(xid), RevertToParent, CurrentTime);
    XFlush(GDK_DISPLAY_XDISPLAY(display));
    gdk_x11_display_error_trap_pop_ignored(display);
}

// True when X keyboard focus is on the page's window or on a window inside it.
bool xFocusInPage(KitContext* kit)
{
    const uintptr_t page = pageXid(kit);
    GdkDisplay* display = gdk_display_get_default();
    if (!page || !display || !GDK_IS_X11_DISPLAY(display))
        return false;
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    Window focus = 0;
    int revertTo = 0;
    bool inside = false;
    gdk_x11_display_error_trap_push(display);
    XGetInputFocus(xdisplay, &focus, &revertTo);
    // None and PointerRoot are no windows.
    for (int depth = 0; focus > PointerRoot && depth < 64; ++depth) {
        if (focus == static_cast<Window>(page)) {
            inside = true;
            break;
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(xdisplay, focus, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        if (parent == root)
            break;
        focus = parent;
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return inside;
}

// Asks for X focus only when the page does not have it: each request is a focus change that a window manager
// may answer with one of its own (weston's XWayland window manager puts focus straight back on the top-level
// window), and answering that again would never end.
void focusPageUnlessFocused(KitContext* kit)
{
    if (!xFocusInPage(kit))
        setXFocus(pageXid(kit));
}

void focusPageNowAndLater(const std::shared_ptr<KitContext>& kit)
{
    focusPageUnlessFocused(kit.get());
    if (!kit->guard)
        return;
    WeakKit weak = kit;
    QTimer::singleShot(kFocusRepeatMs, kit->guard.get(), [weak] {
        if (auto alive = weak.lock())
            focusPageUnlessFocused(alive.get());
    });
}

} // namespace

gboolean onFocusIn(GtkWidget*, GdkEventFocus*, gpointer data)
{
    const std::shared_ptr<KitContext> kit = lockKit(data);
    if (!kit)
        return FALSE;
    auto callback = kit->events.focusCallback;
    if (callback)
        callback(true);
    return FALSE;
}

gboolean onFocusOut(GtkWidget*, GdkEventFocus*, gpointer data)
{
    const std::shared_ptr<KitContext> kit = lockKit(data);
    if (!kit)
        return FALSE;
    auto callback = kit->events.focusCallback;
    if (callback)
        callback(false);
    return FALSE;
}

gboolean onButtonPress(GtkWidget*, GdkEventButton*, gpointer data)
{
    if (auto kit = lockKit(data))
        focusPageNowAndLater(kit);
    return FALSE;
}

void WebKitView::FocusPage()
{
    if (kit && kit->webView)
        focusPageNowAndLater(kit);
}

bool WebKitView::PageHasKeyboardFocus() const
{
    return kit && kit->webView && xFocusInPage(kit.get());
}

void WebKitView::GiveKeyboardFocusTo(uintptr_t nativeWindow)
{
    if (!kit || !kit->webView || !kit->guard)
        return;
    setXFocus(nativeWindow);
    WeakKit weak = kit;
    QTimer::singleShot(kFocusRepeatMs, kit->guard.get(), [weak, nativeWindow] {
        if (weak.lock())
            setXFocus(nativeWindow);
    });
}

void WebKitView::DetachNativeView()
{
    const uintptr_t xid = pageXid(kit.get());
    GdkDisplay* display = gdk_display_get_default();
    if (!xid || !display || !GDK_IS_X11_DISPLAY(display))
        return;
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    // Qt may still hold requests for this window in its own connection's buffer; the server must see them
    // before the move, or a late unmap from Qt lands on the moved window.
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (Display* qtDisplay = x11->display())
            XSync(qtDisplay, False);
    }
    gdk_x11_display_error_trap_push(display);
    // Qt's window container cleared the override-redirect set at creation. Without it the reparent's map at the
    // root goes to the window manager, which frames the page, races Qt's move into the next container and can
    // leave it unmapped there.
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    XChangeWindowAttributes(xdisplay, static_cast<Window>(xid), CWOverrideRedirect, &attributes);
    XReparentWindow(xdisplay, static_cast<Window>(xid), DefaultRootWindow(xdisplay), -10000, -10000);
    // Done before the caller lets Qt destroy the old parent on its own connection.
    XSync(xdisplay, False);
    gdk_x11_display_error_trap_pop_ignored(display);
}

void WebKitView::EnsureNativeViewMapped()
{
    const uintptr_t xid = pageXid(kit.get());
    GdkDisplay* display = gdk_display_get_default();
    if (!xid || !display || !GDK_IS_X11_DISPLAY(display))
        return;
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(xdisplay, static_cast<Window>(xid), &attributes) && attributes.map_state == IsUnmapped)
        XMapWindow(xdisplay, static_cast<Window>(xid));
    XFlush(xdisplay);
    gdk_x11_display_error_trap_pop_ignored(display);
}

} // namespace DurUDOr
