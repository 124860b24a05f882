#pragma once

#include "cloudapi/APIRet.h"
#include "cloudapi/ProxyRecords.h"

#include <memory>
#include <optional>
#include <string>

class CurlWrapper;
class TransferControl;

// The first questions of a status refresh, shared by the window and `kivo status`: the token-free probe of the
// domain's proxy and, with a token, the session behind it. Each caller reads the answers its own way.
struct StatusProbe {
    std::shared_ptr<CurlWrapper> probe; // the probe's transfer, done
    std::optional<KivoCloudAPI::APIRet<KivoCloudAPI::SessionInfo>> session; // asked only with a token

    // The probe's transfer succeeded with 200 or 401.
    bool available() const;
    // The last "Server:" header line of the probe's answer, trailing carriage return kept; empty without an answer.
    std::string server() const;
    // "sessionId" of a 200 session answer, beside "userInfo" (the decoded record has none); empty otherwise.
    std::string sessionId() const;
};

// Asks both at once when there is a token: a slow platform costs one wait, not two. Without one, the probe alone
// runs on the calling thread (a second thread would only wait). The probe's thread runs under `probeControl`
// when given, so that whoever may cancel the caller's transfers reaches that thread too.
StatusProbe probeStatus(const std::string& domain, const std::optional<std::string>& token,
                        TransferControl* probeControl = nullptr);
