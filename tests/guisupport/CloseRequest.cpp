/*
 * Opens its own X connection, interns the WM_PROTOCOLS and WM_DELETE_WINDOW atoms, and sends the
 * window a checked client message naming WM_DELETE_WINDOW. The result string is empty on success;
 * otherwise it says which step failed: the display, the atom names, or the server's answer to the
 * send.
 */
#include "tests/guisupport/CloseRequest.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace guitest {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    // only_if_exists is 0, so the server creates the atom if no client has named it yet. A failed
    // request leaves the reply null, which gives XCB_ATOM_NONE.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, std::strlen(name), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(connection, cookie,
                                                                                               nullptr),
                                                                         &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

std::string sendCloseRequest(unsigned long window)
{
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                            &xcb_disconnect);
    // The error is read from the connection object, not tested as a null pointer. The deleter
    // disconnects on every return path.
    if (xcb_connection_has_error(connection.get()))
        return "cannot open the X display";
    const xcb_atom_t protocols = atom(connection.get(), "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(connection.get(), "WM_DELETE_WINDOW");
    if (protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE)
        return "cannot name WM_DELETE_WINDOW";
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    // Format 32 makes the payload 32-bit words: the first names the protocol and the second is its
    // timestamp.
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window);
    event.type = protocols;
    event.data.data32[0] = deleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // No event mask: the message goes to the client that made the window.
    const xcb_void_cookie_t sent = xcb_send_event_checked(connection.get(), 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                                                          reinterpret_cast<const char*>(&event));
    // xcb_request_check flushes and waits for the server's verdict; a null result means the send
    // was accepted.
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(connection.get(), sent),
                                                                     &std::free);
    if (error)
        return "the X server refused the message (error " + std::to_string(error->error_code) + ")";
    return {};
}

} // namespace guitest
