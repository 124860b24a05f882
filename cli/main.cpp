// kivo: the sign-in state and the API token of kivoSSO for scripts and terminals.
#include "cli/Commands.h"
#include "cli/Domain.h"
#include "helpers/QVStrings.h"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace {

std::string failureMessage(const CLI::App*, const CLI::Error& e)
{
    return std::string("kivo: ") + e.what() + "\nRun 'kivo --help' for usage.\n";
}

const char* const kFooter = "Common options (before or after the command): --domain D, --json.\n"
                            "Exit status: 0 ok, 1 failure or not signed in, 2 usage error. See kivo(1).";

} // namespace

int main(int argc, char** argv)
{
    using namespace kivo;

    CLI::App app{"Sign-in state and API token of kivoSSO, for scripts and terminals.", "kivo"};
    app.set_version_flag("--version", std::string("kivo ") + KIVO_VERSION);
    app.require_subcommand(1);
    app.fallthrough();
    app.failure_message(failureMessage);
    app.footer(kFooter);

    CommonOptions options;
    app.add_option("--domain", options.domain,
                   "Platform domain (default: kivoSSO's current domain, else the first built-in domain)");
    app.add_flag("--json", options.json, "One JSON document with stable keys");

    auto* status = app.add_subcommand("status", "Show the domain, the stored token's session and the user");
    auto* token = app.add_subcommand("token", "Print the stored token alone, for $(kivo token)");

    auto* login = app.add_subcommand("login", "Sign in with kivoSSO and wait until the new token is valid");
    double timeout = 300;
    login->add_option("--timeout", timeout, "Seconds to wait for the sign-in (default 300)")
        ->check(CLI::PositiveNumber);

    auto* logout = app.add_subcommand("logout", "End the session and remove the token from the token file");
    bool allSessions = false;
    logout->add_flag("--all", allSessions, "End every session of the user");

    auto* sessions = app.add_subcommand("sessions", "List the user's open sessions");

    auto* domains = app.add_subcommand("domains", "List the domains with their token files");
    bool check = false;
    domains->add_flag("--check", check, "Probe every domain (in parallel)");

    auto* watch = app.add_subcommand("watch", "Print one line per sign-in, sign-out or change of user");
    auto* doctor = app.add_subcommand("doctor", "Check machine, folders, token file, network, clock and session");

    auto* api = app.add_subcommand("api", "Make an authenticated request to https://SERVICE.<domain>PATH");
    ApiRequest request;
    api->add_option("-X,--method", request.method, "GET (default), HEAD, POST (default with -d), PUT, PATCH, DELETE");
    api->add_option("-H,--header", request.headers, "Extra header 'Name: value' (repeatable)")->allow_extra_args(false);
    api->add_option("-d,--data", request.data, "Request body; @FILE reads a file, @- standard input");
    api->add_flag("-i,--include", request.include, "Print the status line and headers before the body");
    api->add_option("SERVICE", request.service, "Service host label: proxy, iam, token-api, repo, search, ...")
        ->required();
    api->add_option("PATH", request.path, "Path and query, starting with /")->required();

    for (auto* sub : app.get_subcommands({}))
        sub->footer(kFooter);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }
    request.haveData = api->count("-d") > 0;

    options.domain = effectiveDomain(options.domain);
    const std::string problem = domainProblem(options.domain);
    if (!problem.empty()) {
        printError("invalid domain: " + problem);
        return kExitUsage;
    }
    // Host names compare without case, and kivoSSO keeps its domains in lower case: the same text picks the same
    // token file and passes the same known-domain check.
    options.domain = QV::toLower(options.domain);

    // Checked before anything is sent; doctor reports it among its checks.
    // So is `token`: an unknown domain that merely ends in an identity provider's suffix would read that
    // provider's shared token file.
    if (status->parsed() || token->parsed() || login->parsed() || logout->parsed() || sessions->parsed() ||
        watch->parsed() || api->parsed()) {
        const std::string refusal = tokenRefusal(options.domain);
        if (!refusal.empty()) {
            printError(refusal);
            return kExitUsage;
        }
    }

    if (status->parsed())
        return runStatus(options);
    if (token->parsed())
        return runToken(options);
    if (login->parsed())
        return runLogin(options, timeout, argc, argv);
    if (logout->parsed())
        return runLogout(options, allSessions);
    if (sessions->parsed())
        return runSessions(options);
    if (domains->parsed())
        return runDomains(options, check);
    if (watch->parsed())
        return runWatch(options, argc, argv);
    if (doctor->parsed())
        return runDoctor(options);
    if (api->parsed())
        return runApi(options, request);
    return kExitUsage;
}
