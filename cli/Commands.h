#pragma once

#include "cli/Output.h"

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace kivo {

int runStatus(const CommonOptions& options);
// `check`: the session is checked first (exit 4 when the platform refuses it).
int runToken(const CommonOptions& options, bool check);
// `local`: the token goes without asking the server.
int runLogout(const CommonOptions& options, bool allSessions, bool local);
int runSessions(const CommonOptions& options);
int runDomains(const CommonOptions& options, bool check);
// Both run a Qt Core event loop for the token-file watcher.
int runWatch(const CommonOptions& options, int argc, char** argv);
struct LoginOptions {
    double timeoutSeconds = 300;
    bool withToken = false; // the token comes on standard input
};
int runLogin(const CommonOptions& options, const LoginOptions& login, int argc, char** argv);
// Replaces this process with `command`, KIVO_TOKEN and KIVO_DOMAIN in its environment; returns only on failure.
int runExec(const CommonOptions& options, const std::vector<std::string>& command);
// Makes `domain` kivoSSO's current domain: through the running window, else in the preferences.
int runDomainsUse(const CommonOptions& options, const std::string& domain, int argc, char** argv);
// The completion script of `shell` (bash, zsh or fish) for the commands and options `app` defines.
int runCompletion(const CLI::App& app, const std::string& shell);
int runDoctor(const CommonOptions& options);

struct ApiRequest {
    std::string method; // empty: GET, or POST with a body
    std::vector<std::string> headers;
    std::string data; // "@FILE" reads a file, "@-" standard input
    bool haveData = false;
    bool include = false;
    std::string service;
    std::string path;
};
int runApi(const CommonOptions& options, const ApiRequest& request);

} // namespace kivo
