/*
 * Session and account commands that act on the home window directly. Each takes the window's
 * factory, runs its proxy or IAM request through Commands::waitFor, and shows the result as a
 * toast, a message or a browser page. openIAMAdmin chains two requests: first the user's
 * organization, then a hop link to the admin page.
 */
#include "app/commands/SessionCommands.h"

#include "app/HomeWindow.h"
#include "app/ShowError.h"
#include "app/ToastMessage.h"
#include "app/commands/CommandRunner.h"
#include "app/commands/MenuSupport.h"
#include "cloudapi/Factory.h"
#include "helpers/QVStrings.h"

namespace SessionCommands {

void mySessions(HomeWindow& window)
{
    const auto factory = window.factory();
    const auto sessions = Commands::waitFor(window, [&] { return factory->Proxy()->Sessions(); });
    // Only HTTP 200 counts as success; any other code ends with a toast, and the list is never
    // read.
    if (sessions.httpCode != 200) {
        ToastMessage::show(&window, "Failed to get sessions!");
        return;
    }
    std::string text = "# of sessions: " + std::to_string(sessions.value.size());
    for (const KivoCloudAPI::SessionAbstract& session : sessions.value)
        text += "\n\t" + session.logTag + ", " + session.creationTime + ", " + session.refreshTime;
    window.showMessage(text);
}

void logout(HomeWindow& window)
{
    const auto factory = window.factory();
    const auto result = Commands::waitFor(window, [&] { return factory->Proxy()->Logout(); });
    ToastMessage::show(&window, "logout returned http " + std::to_string(result.httpCode) +
                                    ", response body: " + result.GetResponseBody());
}

void logoutAllSessions(HomeWindow& window)
{
    const auto factory = window.factory();
    const auto result = Commands::waitFor(window, [&] { return factory->Proxy()->LogoutAllSessions(); });
    ToastMessage::show(&window, "logout all sessions returned http " + std::to_string(result.httpCode) +
                                    ", response body: " + result.GetResponseBody());
}

void logoutAllSessionsInBrowser(HomeWindow& window)
{
    openInBrowser(QV::replaceAll("https://proxy.__DOMAIN__/session/current/logout", "__DOMAIN__", window.mDomain));
}

void openIAMAdmin(HomeWindow& window)
{
    const auto factory = window.factory();
    const auto user = Commands::waitFor(window, [&] { return factory->IAM()->GetCurrentUserInfo(); });
    // Without the organization ID the admin URL cannot be built, so the command stops quietly.
    if (user.httpCode != 200)
        return;
    std::string url = QV::replaceAll("https://iam.__DOMAIN__/account/__ACCOUNTNAME__/admin", "__DOMAIN__",
                                     window.mDomain);
    url = QV::replaceAll(url, "__ACCOUNTNAME__", user.value.organizationID);
    const auto hop = Commands::waitFor(window, [&] { return factory->TokenAPI()->GenerateHop(url, url, true); });
    if (hop.httpCode != 200) {
        showError(hop);
        return;
    }
    // The browser opens the hop link, not the bare admin URL.
    openInBrowser(hop.value);
}

} // namespace SessionCommands
