#pragma once

// The one call kivo makes on kivoSSO's session-bus interface, in a module of its own (kivo_window_bus) that kivo
// loads only for `kivo domains use`: linked into kivo, Qt D-Bus and libdbus would be loaded, with their
// dependencies, at every start of every command.
extern "C" {

enum KivoWindowBusOutcome { kKivoNoWindow = 0, kKivoActivated = 1, kKivoRefused = 2 };

// Has the running kivoSSO (when one holds its bus name) select `domain`, without a sign-in. On kKivoRefused,
// `error` (of `size` bytes) says why.
typedef int (*KivoActivateDomainFunction)(const char* domain, char* error, unsigned long size);
int kivo_activate_domain(const char* domain, char* error, unsigned long size);
}
