#include "app/SignInStatusText.h"

#include "app/ConsoleMarkup.h"
#include "app/Preferences.h"
#include "cloudapi/Factory.h"
#include "cloudapi/IAM.h"
#include "cloudapi/Search.h"
#include "helpers/QVStrings.h"

namespace SignInStatusText {

std::string header(std::time_t now)
{
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string("=== ") + text + " ===\n";
}

std::string shortToken(const std::optional<std::string>& token)
{
    return token ? Preferences::shortToken(*token) : "null";
}

std::string escapedUserID(const std::string& userid)
{
    return QV::replaceAll(QV::replaceAll(userid, "://", "%3A%2F%2F"), "/", "%2F");
}

std::string sessionBlock(const KivoCloudAPI::SessionInfo& s)
{
    return "Session:" + std::string("\n\tuserid: ") + s.userid + "\n\tuserid(escaped): " + escapedUserID(s.userid) +
           "\n\tlogin: " + s.login + "\n\temail: " + s.email + "\n\tsecondEmail: " + s.secondEmail +
           "\n\tfirstName: " + s.firstName + "\n\tlastName: " + s.lastName + "\n\tcompanyCode: " + s.companyCode +
           "\n\tmobilePhone: " + s.mobilePhone + "\n";
}

std::string userDetails(const std::string& domain, const std::string& token,
                        const std::function<void(const std::string&)>& reportError)
{
    KivoCloudAPI::Factory factory(domain, token);
    std::string text = "CurrentUserInfo:\n";

    const auto user = factory.IAM()->GetCurrentUserInfo();
    if (user.ok() || user.httpCode == 404) {
        const KivoCloudAPI::IAMUserInfo& u = user.value;
        text += "\tnodeId: " + consoleLink(u.nodeId) + "\n\torganizationID: " + consoleText(u.organizationID) +
                "\n\torganizationName: " + consoleText(u.organizationName) + "\n\trepoid: " + consoleLink(u.repoid);
    } else if (reportError) {
        reportError(KivoCloudAPI::ToErrorMessage(user));
    }

    text += "\nOrra Sites: ";
    const auto sites = factory.Search()->GetSites({"orra"});
    if (sites.ok()) {
        for (const auto& site : sites.value)
            text += "\n\tname: " + consoleText(site.name) + ", repoID: " + consoleLink(site.repositoryID);
    }
    text += "\n";
    return text;
}

} // namespace SignInStatusText
