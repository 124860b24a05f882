#pragma once

// The calls kivo makes on kivoSSO's session-bus interface, in a module of its own (kivo_window_bus) that kivo
// loads only for `kivo domains use` and `kivo login`: linked into kivo, Qt D-Bus and libdbus would be loaded, with
// their dependencies, at every start of every command.
extern "C" {

enum KivoWindowBusOutcome { kKivoNoWindow = 0, kKivoActivated = 1, kKivoRefused = 2 };

// Has the running kivoSSO (when one holds its bus name) select `domain`, without a sign-in. On kKivoRefused,
// `error` (of `size` bytes) says why.
typedef int (*KivoActivateDomainFunction)(const char* domain, char* error, unsigned long size);
int kivo_activate_domain(const char* domain, char* error, unsigned long size);

// 1 when a kivoSSO holds its bus name, 0 when none does, -1 without a session bus.
typedef int (*KivoWindowRunningFunction)(void);
int kivo_window_running(void);

// How a sign-in asked of the window ended: `outcome` is the request's ("signed-in", "cancelled", "failed"), or
// "gone" when the window left the bus first; `reason` says why it did not sign in.
typedef void (*KivoSignInEnded)(void* context, const char* outcome, const char* reason);
// Asks the running kivoSSO for a sign-in of `domain` (its SignIn method). kKivoActivated: `ended` is called once,
// later, from the caller's Qt event loop (a QCoreApplication must run). kKivoNoWindow: no kivoSSO holds the name.
// kKivoRefused: `error` says why.
typedef int (*KivoSignInFunction)(const char* domain, KivoSignInEnded ended, void* context, char* error,
                                  unsigned long size);
int kivo_sign_in(const char* domain, KivoSignInEnded ended, void* context, char* error, unsigned long size);
}
