#pragma once

#include "app/LaunchOptions.h"

#include <QString>

#include <functional>

// One kivoSSO per desktop session, through the D-Bus session bus:
//   service   example.kivocloud.kivoSSO
//   object    /example/kivocloud/kivoSSO
//   interface example.kivocloud.kivoSSO
// The exported object is SessionBusService (Activate, Status, GetToken, SignIn, TokenChanged).
class SessionBusService;

namespace SingleInstance {

inline constexpr const char* kService = "example.kivocloud.kivoSSO";
inline constexpr const char* kPath = "/example/kivocloud/kivoSSO";
inline constexpr const char* kInterface = "example.kivocloud.kivoSSO";

enum class Role {
    Primary, // this process owns the name and serves the interface
    Handed, // a running instance took the options; this launch is done
    StandAlone, // no session bus (or it failed): run without the name, as before
};

using Apply = std::function<void(const LaunchOptions&)>;

// Claims the name for this process, or hands `options` to the process that holds it. Needs the application
// object. `apply` runs on the GUI thread for every later launch while the process lives. `error` gets a line
// for standard error when a hand-over was refused.
Role claimOrHandOver(const LaunchOptions& options, Apply apply, QString* error = nullptr);

// The exported object while this process is the primary one, else null.
SessionBusService* service();

} // namespace SingleInstance
