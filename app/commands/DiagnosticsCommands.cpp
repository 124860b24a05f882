/*
 * Diagnostics commands over a CommandContext: each asks through the context, runs its requests
 * through context.waitFor or context.call, and reports back through the context rather than a
 * window. The token commands move a token between the token file and the stash. The others read
 * sessions, node info and the current user, or reveal the preferences folder.
 */
#include "app/commands/DiagnosticsCommands.h"

#include "app/NodeText.h"
#include "app/commands/CommandContext.h"
#include "cloudapi/Factory.h"
#include "helpers/ExtraBoostFilesystem.h"
#include "helpers/QVFiles.h"
#include "helpers/QVStrings.h"

namespace DiagnosticsCommands {

using KivoCloudAPI::Factory;

void injectToken(const CommandContext& context)
{
    const std::optional<std::string> token = context.ask("Inject Token", "Token:", "");
    if (!token)
        return;
    const bool stored = context.storeToken(*token);
    // The status is refreshed even when storing failed, so what is shown matches the token file
    // either way; only the toast depends on success.
    context.refreshStatus();
    if (stored)
        context.toast("Token injected!");
}

void unstashToken(const CommandContext& context)
{
    const std::string token = context.stashedToken();
    if (token.empty())
        return;
    // The stash is emptied only when the token is back in the token file.
    if (context.storeToken(token))
        context.clearStash();
}

void mySessions(const CommandContext& context)
{
    const auto factory = context.factory();
    const auto sessions = context.waitFor([&] { return factory->Proxy()->Sessions(); });
    if (!sessions.ok()) {
        context.toast("Failed to get sessions!");
        return;
    }
    // For two sessions the text is "# of sessions: 2", followed by one tab-indented line per
    // session giving its tag, creation time and refresh time.
    std::string text = "# of sessions: " + std::to_string(sessions.value.size());
    for (const KivoCloudAPI::SessionAbstract& session : sessions.value)
        text += "\n\t" + session.logTag + ", " + session.creationTime + ", " + session.refreshTime;
    context.report(text);
}

void showPrefsFolder(const CommandContext&)
{
    ExtraBoostFilesystem::RevealInFinder(QV::pathJoin(QV::appDataDir(), "Kivo"));
}

void getNodeInfo(const CommandContext& context)
{
    const std::optional<std::string> nodeID = context.ask("Show Node Info", "NodeID:", context.ui().clipboardText());
    if (!nodeID)
        return;
    // An empty result from context.call ends the command with nothing reported; otherwise its
    // value field holds the node info.
    const auto info = context.call(context.factory(), [&](Factory& f) { return f.Repo()->GetNodeInfo(*nodeID); });
    if (info)
        context.report(nodeInfoText(info->value));
}

void openIAMAdmin(const CommandContext& context)
{
    const auto factory = context.factory();
    const auto user = context.waitFor([&] { return factory->IAM()->GetCurrentUserInfo(); });
    if (!user.ok())
        return;
    std::string url = QV::replaceAll("https://iam.__DOMAIN__/account/__ACCOUNTNAME__/admin", "__DOMAIN__",
                                     context.domain());
    url = QV::replaceAll(url, "__ACCOUNTNAME__", user.value.organizationID);
    const auto hop = context.call(factory, [&](Factory& f) { return f.TokenAPI()->GenerateHop(url, url, true); });
    if (hop)
        context.openLink(hop->value);
}

} // namespace DiagnosticsCommands
