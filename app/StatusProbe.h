#pragma once

#include "cloudapi/APIRet.h"
#include "cloudapi/IAMRecords.h"
#include "cloudapi/ProxyRecords.h"
#include "cloudapi/SearchRecords.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CurlWrapper;
class TransferControl;

// The questions of a status refresh, shared by the window and `kivo status`: first the token-free probe of the
// domain's proxy and, with a token, the session behind it (probeStatus); then, with a valid session, the user's
// identity record and job-server sites (fetchUserDetails). Each caller reads the answers its own way.
struct StatusProbe {
    std::shared_ptr<CurlWrapper> probe; // the probe's transfer, done
    std::optional<KivoCloudAPI::APIRet<KivoCloudAPI::SessionInfo>> session; // asked only with a token

    // The probe's transfer succeeded with 200 or 401.
    bool available() const;
    // The last "Server:" header line of the probe's answer, trailing carriage return kept; empty without an answer.
    std::string server() const;
    // sessionIdOf(*session); empty without a session answer.
    std::string sessionId() const;
};

// "sessionId" of a 200 session answer, beside "userInfo" (the decoded record has none); empty otherwise.
std::string sessionIdOf(const KivoCloudAPI::APIRet<KivoCloudAPI::SessionInfo>& session);

// Asks both at once when there is a token: a slow platform costs one wait, not two. Without one, the probe alone
// runs on the calling thread (a second thread would only wait). The probe's thread runs under `probeControl`
// when given, so that whoever may cancel the caller's transfers reaches that thread too.
StatusProbe probeStatus(const std::string& domain, const std::optional<std::string>& token,
                        TransferControl* probeControl = nullptr);

// The details of a valid session: the identity record, then the job-server ("orra") sites, one after the other
// with one factory.
struct UserDetails {
    KivoCloudAPI::APIRet<KivoCloudAPI::IAMUserInfo> user;
    KivoCloudAPI::APIRet<std::vector<KivoCloudAPI::Site>> sites;

    // The identity record arrived; a 404 answer carries one too.
    bool hasUser() const { return user.ok() || user.httpCode == 404; }
    bool hasSites() const { return sites.ok(); }
};

// `identityAnswered`, when given, hears the identity answer before the sites are asked for.
UserDetails fetchUserDetails(
    const std::string& domain, const std::string& token,
    const std::function<void(const KivoCloudAPI::APIRet<KivoCloudAPI::IAMUserInfo>&)>& identityAnswered = {});
