#pragma once

#include "cli/Output.h"
#include "cloudapi/IAMRecords.h"
#include "cloudapi/ProxyRecords.h"
#include "cloudapi/SearchRecords.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kivo {

// The session behind a token: the same call as the window's status refresh.
struct SessionCheck {
    long status = 0; // HTTP status; 0 when no answer arrived
    bool valid = false; // status 200
    KivoCloudAPI::SessionInfo info;
    std::string sessionId; // "sessionId" of the answer, when the service sends one
    std::string failure; // why it is not valid (transfer failure or the service's answer)
    // The platform refused the token, as opposed to no answer or a failing service.
    bool refused() const { return status == 401; }
};
SessionCheck checkSession(const std::string& domain, const std::string& token);

// What `kivo status` shows. The token itself is never part of it.
struct StatusReport {
    std::string domain;
    std::string tokenFile;
    bool tokenStored = false;

    bool available = false;
    long probeStatus = 0;
    std::string server; // value of the probe answer's Server header
    std::string probeFailure; // set when the domain is unreachable

    std::optional<SessionCheck> session; // only with a stored token

    std::optional<KivoCloudAPI::IAMUserInfo> user; // organization of the signed-in user
    std::string userFailure;
    std::optional<std::vector<KivoCloudAPI::Site>> orraSites;
    std::string sitesFailure;

    bool signedIn() const { return session && session->valid; }
    // 0 signed in; 4 without a token or when the platform refused it; 1 when the answer could not tell.
    int exitCode() const;
};

// The status refresh's calls: the probe and the session at once, then (with a valid session) identity and sites.
StatusReport gatherStatus(const std::string& domain);
nlohmann::json statusJson(const StatusReport& report);
// Human or JSON output, failures on standard error; returns the report's exit code.
int printStatus(const StatusReport& report, const CommonOptions& options);

int runStatus(const CommonOptions& options);

} // namespace kivo
