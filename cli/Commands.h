#pragma once

#include "cli/Output.h"

#include <string>
#include <vector>

namespace kivo {

int runStatus(const CommonOptions& options);
int runToken(const CommonOptions& options);
int runLogout(const CommonOptions& options, bool allSessions);
int runSessions(const CommonOptions& options);
int runDomains(const CommonOptions& options, bool check);
// Both run a Qt Core event loop for the token-file watcher.
int runWatch(const CommonOptions& options, int argc, char** argv);
int runLogin(const CommonOptions& options, double timeoutSeconds, int argc, char** argv);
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
