#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What one launch of kivoSSO asks for on its command line.
struct LaunchOptions {
    std::optional<std::string> domain; // --domain D
    bool signIn = false; // --sign-in
};

struct LaunchParse {
    LaunchOptions options;
    // Set when the launch ends here: --help or --version (status 0, text for standard output) or a bad
    // command line (status 2, text for standard error).
    std::optional<int> exitStatus;
    std::string output;
};

LaunchParse parseLaunchOptions(const std::vector<std::string>& arguments);

// "kivoSSO <version>" and the build line, one per line.
std::string versionText();

// The web engine's window is an X11 window, so in a Wayland session (WAYLAND_DISPLAY set) Qt goes on "xcb"
// and GDK on "x11", through XWayland; a platform the user chose stays. The variables to set, from `env`.
std::vector<std::pair<std::string, std::string>>
x11PlatformSettings(const std::function<std::string(const char*)>& env);

// The line said when no X display can be opened.
inline constexpr const char* kNoX11DisplayMessage = "kivoSSO needs an X11 display; on Wayland it runs through XWayland";
