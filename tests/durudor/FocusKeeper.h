#pragma once

#include <atomic>
#include <thread>

namespace guitest {

// A second X client that answers every focus change onto one window with focus back on another, as weston's
// XWayland window manager does for windows inside a top-level window. Like a window manager it runs beside the
// program, on its own thread and connection, and answers at once.
class FocusKeeper {
public:
    FocusKeeper(unsigned long watched, unsigned long keepOn);
    ~FocusKeeper();
    FocusKeeper(const FocusKeeper&) = delete;
    FocusKeeper& operator=(const FocusKeeper&) = delete;

    // False when it could not connect to the display.
    bool running() const { return started; }
    // How often focus was taken back so far.
    int takenBack() const { return count.load(); }

private:
    void run(void* display, unsigned long watched, unsigned long keepOn);

    std::atomic<int> count{0};
    std::atomic<bool> stop{false};
    bool started = false;
    int wakeFds[2] = {-1, -1};
    std::thread thread;
};

} // namespace guitest
