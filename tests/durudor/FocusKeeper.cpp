#include "tests/durudor/FocusKeeper.h"

#include <poll.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace guitest {

FocusKeeper::FocusKeeper(unsigned long watched, unsigned long keepOn)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display || ::pipe(wakeFds) != 0) {
        if (display)
            XCloseDisplay(display);
        return;
    }
    XSelectInput(display, watched, FocusChangeMask);
    // Selected before the constructor returns: no focus change of the test's can come before the keeper.
    XSync(display, False);
    started = true;
    thread = std::thread([this, display, watched, keepOn] { run(display, watched, keepOn); });
}

FocusKeeper::~FocusKeeper()
{
    if (!started)
        return;
    stop = true;
    const char wake = 1;
    (void)!::write(wakeFds[1], &wake, 1);
    thread.join();
    ::close(wakeFds[0]);
    ::close(wakeFds[1]);
}

void FocusKeeper::run(void* opaque, unsigned long watched, unsigned long keepOn)
{
    Display* display = static_cast<Display*>(opaque);
    while (!stop) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            // Grabs and the pointer's own focus events are not focus changes a window manager answers.
            if (event.type == FocusIn && event.xfocus.window == static_cast<Window>(watched) &&
                event.xfocus.mode == NotifyNormal && event.xfocus.detail != NotifyPointer) {
                XSetInputFocus(display, keepOn, RevertToParent, CurrentTime);
                XFlush(display);
                ++count;
            }
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeFds[0], POLLIN, 0}};
        ::poll(fds, 2, -1);
    }
    XCloseDisplay(display);
}

} // namespace guitest
