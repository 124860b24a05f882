#include "cloudapi/CloudOperator.h"
#include "cloudapi/Color.h"
#include "cloudapi/IAM.h"
#include "cloudapi/JsonRead.h"
#include "cloudapi/Orra.h"
#include "cloudapi/Proxy.h"
#include "cloudapi/Repo.h"
#include "cloudapi/Search.h"
#include "cloudapi/ServiceAvailability.h"
#include "cloudapi/TokenAPI.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace KivoCloudAPI;

// Every answer decoder takes any body: a value, never a crash or an escaping exception. A body that fails to parse
// always sets the exception.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);

    const auto session = Proxy::DecodeSessionInfo(body);
    Proxy::DecodeSessions(body);
    const auto user = IAM::DecodeUserInfo(body);
    IAM::DecodeUserInfoAsString(body);
    IAM::DecodeOrganizations(body);
    IAM::DecodeOrganization(body);
    Repo::DecodeLocks(body);
    Repo::DecodeNodeInfo(body);
    Repo::DecodeNodeCore(body);
    Repo::DecodeDeletedId(body);
    Repo::DecodeUploadStart(body);
    Repo::DecodeUploadCompletion(body);
    Repo::StripQuotes(body);
    uint64_t total = 0;
    Search::DecodeNodeBases(body, &total);
    Search::DecodeNodeSources(body);
    Search::DecodeNodeExs(body, {"nodeId", "kc_s@a", ""});
    Search::DecodeSites(body);
    Search::DecodeOrganizationInfos(body);
    Search::DecodeOktaIDUserInfo(body);
    Color::DecodeInkBooks(body);
    Orra::DecodeSites(body);
    TokenAPI::DecodeLink(body);
    CloudOperator::Answer(200, true, body);
    bool parsed = false;
    try {
        JsonRead::Parse(body);
        parsed = true;
    } catch (const std::exception&) {
    }

    // The user record is lenient: only an unparsable body sets its exception.
    if (user.exception && parsed)
        std::abort();
    if (!parsed && !session.exception)
        std::abort();

    std::string server;
    ParseServerHeader(body, &server);
    if (body.find(server) == std::string::npos)
        std::abort();
    return 0;
}
