/*
 * Builds the console texts of the sign-in status: a local-time header, the shortened token, the
 * session record, and the user's identity and job-server sites, which are fetched over the
 * network.
 */
#include "app/SignInStatusText.h"

#include "app/ConsoleMarkup.h"
#include "app/Preferences.h"
#include "app/StatusProbe.h"
#include "helpers/QVStrings.h"

namespace SignInStatusText {

std::string header(std::time_t now)
{
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    // 32 bytes leave room for the 19 characters of the format plus the terminator.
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
    const UserDetails details = fetchUserDetails(domain, token, [&](const auto& user) {
        // A 404 still carries a record (hasUser), so only other failures are reported.
        if (!user.ok() && user.httpCode != 404 && reportError)
            reportError(KivoCloudAPI::ToErrorMessage(user));
    });
    std::string text = "CurrentUserInfo:\n";
    if (details.hasUser()) {
        const KivoCloudAPI::IAMUserInfo& u = details.user.value;
        text += "\tnodeId: " + consoleLink(u.nodeId) + "\n\torganizationID: " + consoleText(u.organizationID) +
                "\n\torganizationName: " + consoleText(u.organizationName) + "\n\trepoid: " + consoleLink(u.repoid);
    }
    // The sites heading is written even when the sites call failed; then no lines follow it.
    text += "\nOrra Sites: ";
    if (details.hasSites()) {
        for (const auto& site : details.sites.value)
            text += "\n\tname: " + consoleText(site.name) + ", repoID: " + consoleLink(site.repositoryID);
    }
    text += "\n";
    return text;
}

} // namespace SignInStatusText
