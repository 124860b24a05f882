/*
 * Counts, on its own X connection, ReparentNotify events that put the watched window directly
 * under the root without override-redirect. The constructor selects these events first, and each
 * managed() call adds whatever arrived since the last call.
 */
#include "tests/durudor/RootArrivals.h"

#include <X11/Xlib.h>

namespace guitest {

RootArrivals::RootArrivals(unsigned long watched) : window(watched)
{
    Display* opened = XOpenDisplay(nullptr);
    if (!opened)
        return;
    XSelectInput(opened, DefaultRootWindow(opened), SubstructureNotifyMask);
    // Selected before the constructor returns: nothing the test does later can come before it.
    XSync(opened, False);
    display = opened;
}

RootArrivals::~RootArrivals()
{
    if (display)
        XCloseDisplay(static_cast<Display*>(display));
}

int RootArrivals::managed()
{
    Display* x = static_cast<Display*>(display);
    if (!x)
        return count;
    // Round-trips first, so every event the server generated before this call is queued before
    // XPending drains the queue.
    XSync(x, False);
    while (XPending(x)) {
        XEvent event;
        XNextEvent(x, &event);
        if (event.type == ReparentNotify && event.xreparent.window == static_cast<Window>(window) &&
            event.xreparent.parent == DefaultRootWindow(x) && !event.xreparent.override_redirect)
            ++count;
    }
    return count;
}

} // namespace guitest
