/*
 * Runs the network questions of a status refresh. The token-free probe of the domain runs
 * alongside the session question when there is a token; the identity record and then the sites are
 * asked for afterwards with a factory of their own.
 */
#include "app/StatusProbe.h"

#include "cloudapi/Factory.h"
#include "cloudapi/IAM.h"
#include "cloudapi/Proxy.h"
#include "cloudapi/Search.h"
#include "cloudapi/ServiceAvailability.h"
#include "helpers/JsonDepth.h"
#include "http/CurlWrapper.h"
#include "http/TransferControl.h"

#include <future>

bool StatusProbe::available() const
{
    // Without a probe transfer the domain counts as unavailable.
    return probe && KivoCloudAPI::IsServiceAnswer(*probe);
}

std::string StatusProbe::server() const
{
    std::string server;
    // The header is parsed only when the transfer finished with curl code 0.
    if (probe && probe->curlCode() == 0)
        KivoCloudAPI::ParseServerHeader(probe->header(), &server);
    return server;
}

std::string StatusProbe::sessionId() const
{
    return session ? sessionIdOf(*session) : std::string();
}

std::string sessionIdOf(const KivoCloudAPI::APIRet<KivoCloudAPI::SessionInfo>& session)
{
    if (!session.ok())
        return {};
    // The raw body is parsed again because the decoded record has no sessionId. A body that is not
    // an object, or that lacks a string "sessionId", gives an empty result.
    const auto doc = QV::parseOutsideJson(session.GetResponseBody());
    if (doc.is_object() && doc.contains("sessionId") && doc["sessionId"].is_string())
        return doc["sessionId"].get<std::string>();
    return {};
}

StatusProbe probeStatus(const std::string& domain, const std::optional<std::string>& token,
                        TransferControl* probeControl)
{
    StatusProbe answers;
    // Without a token there is one question, asked on this thread: a second thread would only wait, and every
    // thread that allocates beside others leaves a malloc arena behind that the process keeps.
    if (!token) {
        answers.probe = KivoCloudAPI::ProbeService(domain);
        return answers;
    }
    // The lambda holds its own copies of the domain and the control pointer, since it runs on
    // another thread.
    auto probe = std::async(std::launch::async, [domain, probeControl] {
        // The scope lasts for the probe's transfer, so cancelling through the control reaches this
        // thread too.
        std::optional<TransferControl::Scope> scope;
        if (probeControl)
            scope.emplace(*probeControl);
        return KivoCloudAPI::ProbeService(domain);
    });
    // The session is asked on this thread while the probe runs; probe.get() then waits for the
    // probe, so both answers are present on return.
    answers.session.emplace(KivoCloudAPI::Factory(domain, *token).Proxy()->CurrentSessionInfo());
    answers.probe = probe.get();
    return answers;
}

UserDetails
fetchUserDetails(const std::string& domain, const std::string& token,
                 const std::function<void(const KivoCloudAPI::APIRet<KivoCloudAPI::IAMUserInfo>&)>& identityAnswered)
{
    const KivoCloudAPI::Factory factory(domain, token);
    auto user = factory.IAM()->GetCurrentUserInfo();
    if (identityAnswered)
        identityAnswered(user);
    // The sites are asked for even when the identity call failed; the callback has already run by
    // then.
    return UserDetails{std::move(user), factory.Search()->GetSites({"orra"})};
}
