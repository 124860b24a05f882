/*
 * Turns a launch's command line into LaunchOptions, or into an exit status with text to print,
 * using CLI11. Also builds the version text and works out which display-platform variables to set.
 * parseLaunchOptions lets CLI11 handle the --help and --version exceptions, then checks and
 * lower-cases the domain itself.
 */
#include "app/LaunchOptions.h"

#include "app/commands/AboutBox.h"
#include "helpers/NodeURI.h"

#include <CLI/CLI.hpp>

#include <cctype>

#ifndef KIVO_VERSION
// Used only when the build defines no version, so the version line reads "kivoSSO 0".
#define KIVO_VERSION "0"
#endif

std::string versionText()
{
    return std::string("kivoSSO ") + KIVO_VERSION + "\n" + AboutBox::buildLine() + "\n";
}

LaunchParse parseLaunchOptions(const std::vector<std::string>& arguments)
{
    LaunchParse result;
    // This description and the option help texts make up the output of --help.
    CLI::App app("Single sign-on for the kivo cloud platform: signs in through the platform's web page and keeps\n"
                 "the API token in the shared token file that other local applications read.\n"
                 "A second launch in the same desktop session hands its options to the running window.",
                 "kivoSSO");
    // CLI11 signals --version by throwing CallForVersion, which is caught below and answered with
    // the same text.
    app.set_version_flag("--version", versionText());
    std::string domain;
    app.add_option("--domain", domain, "Select domain D; one the deployment does not know is added only if you agree")
        ->option_text("D");
    app.add_flag("--sign-in", result.options.signIn, "Open the sign-in dialog once the window is up");

    // CLI11 wants the arguments without the program name, last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    // After the reversal the program name is the last element. An empty argument list stays empty.
    if (!reversed.empty())
        reversed.pop_back();
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        result.exitStatus = 0;
        result.output = app.help();
        return result;
    } catch (const CLI::CallForVersion&) {
        result.exitStatus = 0;
        result.output = versionText();
        return result;
    } catch (const CLI::ParseError& error) {
        result.exitStatus = 2;
        result.output = "kivoSSO: " + std::string(error.what()) + "\nRun 'kivoSSO --help' for the options.\n";
        return result;
    }
    // Counted rather than tested for emptiness, so "--domain ''" still goes through validation and
    // is rejected.
    if (app.count("--domain")) {
        if (!utils::isValidDomain(domain)) {
            result.exitStatus = 2;
            result.output = "kivoSSO: --domain: \"" + domain + "\" is not a valid domain name\n";
            return result;
        }
        // Host names compare without case; the lists hold them in lower case.
        for (auto& c : domain)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Validation runs before lower-casing, so "Foo.Test" is checked as given and stored as
        // "foo.test".
        result.options.domain = domain;
    }
    return result;
}

// With WAYLAND_DISPLAY set, QT_QPA_PLATFORM set to "wayland" and GDK_BACKEND unset, the result is
// only {"GDK_BACKEND", "x11"}. An empty value counts as unset.
std::vector<std::pair<std::string, std::string>> x11PlatformSettings(const std::function<std::string(const char*)>& env)
{
    std::vector<std::pair<std::string, std::string>> settings;
    if (env("WAYLAND_DISPLAY").empty())
        return settings;
    if (env("QT_QPA_PLATFORM").empty())
        settings.emplace_back("QT_QPA_PLATFORM", "xcb");
    if (env("GDK_BACKEND").empty())
        settings.emplace_back("GDK_BACKEND", "x11");
    return settings;
}
