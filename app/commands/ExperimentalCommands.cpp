/*
 * Experimental commands over a CommandContext: remote path tests through KivoCloudAPI::FS, proxy
 * logouts, a container setup and a development call. Each path command uses askPath to screen the
 * input before any request, builds an FS from the context's factory, runs one call through
 * waitFor, and reports a YES/NO or a list. Logout results are shown as a toast with the HTTP code
 * and body, whatever that code is.
 */
#include "app/commands/ExperimentalCommands.h"

#include "app/commands/CommandContext.h"
#include "app/commands/CommandText.h"
#include "cloudapi/CloudOperator.h"
#include "cloudapi/Development.h"
#include "cloudapi/FS.h"
#include "cloudapi/Factory.h"
#include "helpers/QVStrings.h"

namespace ExperimentalCommands {

namespace {

// Asks for a remote path; nothing when cancelled, left empty, or when it holds "." or ".." parts, which the
// request's URL would resolve into another address.
std::optional<std::string> askPath(const CommandContext& context, const std::string& title)
{
    // An empty answer is treated like a cancel, since there is no remote node to name.
    const std::optional<std::string> path = context.askNodePath(title, "Node Path:", "");
    if (!path || path->empty())
        return std::nullopt;
    if (!CommandText::isContainedRemoteName(*path)) {
        context.report("Not a valid node path: \"" + *path + "\"");
        return std::nullopt;
    }
    return path;
}

} // namespace

void createQuillboxContainer(const CommandContext& context)
{
    // No operator means there is nothing to act on, so the command ends before any request is
    // made.
    std::optional<CloudOperator> cloudOperator = context.cloudOperator();
    if (!cloudOperator)
        return;
    context.runWaiting([&] { cloudOperator->ensureQuillboxContainer(); });
}

void checkPath(const CommandContext& context)
{
    if (const std::optional<std::string> path = askPath(context, "Check Path")) {
        const KivoCloudAPI::FS fs(context.factory());
        // The result is a plain bool, reported only as YES or NO with no further detail.
        const bool exists = context.waitFor([&] { return fs.pathExists(*path); });
        context.report(QV::strprintf("Path exists ? %s", exists ? "YES" : "NO"));
    }
}

void mkdir(const CommandContext& context)
{
    if (const std::optional<std::string> path = askPath(context, "mkdir")) {
        const KivoCloudAPI::FS fs(context.factory());
        const bool created = context.waitFor([&] { return fs.mkdir(*path); });
        context.report(QV::strprintf("dir created ? %s", created ? "YES" : "NO"));
    }
}

void ls(const CommandContext& context)
{
    if (const std::optional<std::string> path = askPath(context, "ls")) {
        std::string text = "files:";
        const KivoCloudAPI::FS fs(context.factory());
        // Each returned name becomes a tab-indented line; an empty listing leaves just "files:".
        for (const std::string& file : context.waitFor([&] { return fs.lsFiles(*path); }))
            text += "\n\t" + file;
        context.report(text);
    }
}

void rm(const CommandContext& context)
{
    if (const std::optional<std::string> path = askPath(context, "rm")) {
        const KivoCloudAPI::FS fs(context.factory());
        const bool removed = context.waitFor([&] { return fs.rm(*path); });
        context.report(QV::strprintf("Removed ? %s", removed ? "YES" : "NO"));
    }
}

void toastMessage(const CommandContext& context)
{
    context.toast("Lorem ipsum dolor sit amet, consectetuer adipiscing elit, sed diam nonummy nibh "
                  "euismod tincidunt ut laoreet dolore magna aliquam erat volutpat.");
}

void kivoCloudAPIDevTest(const CommandContext& context)
{
    context.runWaiting([] { std::make_shared<KivoCloudAPI::Development>()->InvalidToken(); });
}

void logout(const CommandContext& context)
{
    const auto factory = context.factory();
    const auto result = context.waitFor([&] { return factory->Proxy()->Logout(); });
    // The toast is shown whatever the code, so a failed logout reports its status and body the
    // same way a success does.
    context.toast("logout returned http " + std::to_string(result.httpCode) +
                  ", response body: " + result.GetResponseBody());
}

void logoutAllSessions(const CommandContext& context)
{
    const auto factory = context.factory();
    const auto result = context.waitFor([&] { return factory->Proxy()->LogoutAllSessions(); });
    context.toast("logout all sessions returned http " + std::to_string(result.httpCode) +
                  ", response body: " + result.GetResponseBody());
}

void logoutAllSessionsInBrowser(const CommandContext& context)
{
    context.openLink(QV::replaceAll("https://proxy.__DOMAIN__/session/current/logout", "__DOMAIN__", context.domain()));
}

} // namespace ExperimentalCommands
