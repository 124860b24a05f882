#pragma once

namespace DurUDOr {

// True when the X display of $DISPLAY accepts a connection. Asked before the application object exists: Qt aborts
// when it cannot reach the display. Through libxcb, which Qt's X11 platform loads anyway, not Xlib.
bool X11DisplayReachable();

} // namespace DurUDOr
