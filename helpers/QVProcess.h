#pragma once

#include <string>

namespace QV {

// Full path of the running executable (from /proc/self/exe); empty when the system cannot tell.
std::string currentExecutablePath();
std::string currentExecutableName();

// Stable per-machine text that keys the token scrambling: /etc/machine-id, else /var/lib/dbus/machine-id,
// without surrounding white space; empty when neither can be read. Read anew on every call.
std::string machineID();

} // namespace QV
