#pragma once

#include <string>

namespace guitest {

// Asks the client of the X top-level `window` to close it, as a window manager's close button does: a
// WM_DELETE_WINDOW client message sent by the X server. Works for a window of another process too. Empty when
// sent; else why not.
std::string sendCloseRequest(unsigned long window);

} // namespace guitest
