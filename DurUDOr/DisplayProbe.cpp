#include "DurUDOr/DisplayProbe.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace DurUDOr {

bool X11DisplayReachable()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect never returns null; a failed connection is an error object that still needs freeing.
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
}

} // namespace DurUDOr
