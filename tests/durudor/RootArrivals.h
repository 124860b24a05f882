#pragma once

namespace guitest {

// Watches, on its own X connection, for one window arriving at the root window as a window the window manager
// takes over (not override-redirect): the window manager frames such a window and moves it on its own.
class RootArrivals {
public:
    explicit RootArrivals(unsigned long window);
    ~RootArrivals();
    RootArrivals(const RootArrivals&) = delete;
    RootArrivals& operator=(const RootArrivals&) = delete;

    // False when it could not connect to the display.
    bool running() const { return display != nullptr; }
    // How often the window arrived so far; what the server did before the call is counted.
    int managed();

private:
    void* display = nullptr;
    unsigned long window = 0;
    int count = 0;
};

} // namespace guitest
