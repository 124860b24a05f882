/*
 * Tests the command-line parser and the display-platform chooser as plain functions, with no
 * process started. Each case's arguments get a program name in front and go to parseLaunchOptions,
 * and its exit status, options and output text are checked against the case. The second test gives
 * x11PlatformSettings a lookup over a map of variables and compares the settings it returns.
 */
#include "app/LaunchOptions.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(LaunchOptions, CommandLines)
{
    // Each case gives the arguments after the program name, the expected exit status (empty when
    // the program would go on running), the expected domain, the sign-in flag and a piece the
    // output must contain; an empty outputHas matches any output, because find("") returns 0.
    struct Case {
        std::vector<std::string> args;
        std::optional<int> exitStatus;
        std::optional<std::string> domain;
        bool signIn;
        std::string outputHas;
    };
    // The cases cover both the "--domain D" and "--domain=D" forms and lowercasing
    // (Stage.KivoCloud.Example becomes stage.kivocloud.example). Help and version give status 0. A
    // missing value, an invalid domain, an unknown flag and a stray argument each give status 2.
    const std::vector<Case> cases = {
        {{}, {}, {}, false, ""},
        {{"--sign-in"}, {}, {}, true, ""},
        {{"--domain", "stage.kivocloud.example", "--sign-in"}, {}, "stage.kivocloud.example", true, ""},
        {{"--domain=localhost:8443"}, {}, "localhost:8443", false, ""},
        {{"--domain", "Stage.KivoCloud.Example"}, {}, "stage.kivocloud.example", false, ""},
        {{"--help"}, 0, {}, false, "--sign-in"},
        {{"-h"}, 0, {}, false, "--domain D"},
        {{"--version"}, 0, {}, false, "kivoSSO 1.0\nBuild Date: "},
        {{"--domain"}, 2, {}, false, "--domain"},
        {{"--domain", "a/b.example"}, 2, {}, false, "\"a/b.example\" is not a valid domain name"},
        {{"--frobnicate"}, 2, {}, false, "--frobnicate"},
        {{"stray"}, 2, {}, false, "stray"},
    };
    for (const auto& c : cases) {
        // The first element stands in the place of the program name, so the parser sees a full
        // command line.
        std::vector<std::string> argv{"kivoSSO"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const LaunchParse parse = parseLaunchOptions(argv);
        // Failures are labelled by the first argument, or "(none)" for the empty command line.
        const std::string trace = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(parse.exitStatus, c.exitStatus) << trace;
        EXPECT_EQ(parse.options.domain, c.domain) << trace;
        EXPECT_EQ(parse.options.signIn, c.signIn) << trace;
        EXPECT_NE(parse.output.find(c.outputHas), std::string::npos) << trace << ": " << parse.output;
    }
}

TEST(LaunchOptions, WaylandSessionsGoOnX11UnlessTheUserChose)
{
    using Env = std::map<std::string, std::string>;
    using Settings = std::vector<std::pair<std::string, std::string>>;
    const std::vector<std::pair<Env, Settings>> cases = {
        {{{"DISPLAY", ":0"}}, {}},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, {{"QT_QPA_PLATFORM", "xcb"}, {"GDK_BACKEND", "x11"}}},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "wayland"}}, {{"GDK_BACKEND", "x11"}}},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"GDK_BACKEND", "x11"}}, {{"QT_QPA_PLATFORM", "xcb"}}},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "xcb"}, {"GDK_BACKEND", "x11"}}, {}},
        {{{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}}, {}},
    };
    // Under WAYLAND_DISPLAY, xcb and x11 are suggested only for the variables the environment does
    // not set already; an empty WAYLAND_DISPLAY counts as no Wayland session.
    for (const auto& [env, expected] : cases) {
        // An unset variable reads as an empty string, so a missing and an empty WAYLAND_DISPLAY
        // look the same to the function.
        const auto lookup = [&env = env](const char* name) {
            const auto it = env.find(name);
            return it == env.end() ? std::string() : it->second;
        };
        EXPECT_EQ(x11PlatformSettings(lookup), expected);
    }
}

} // namespace
