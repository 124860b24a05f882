// kivo: the sign-in state and the API token of kivoSSO for scripts and terminals.
#include "cli/Commands.h"
#include "cli/Domain.h"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace {

std::string failureMessage(const CLI::App*, const CLI::Error& e)
{
    return std::string("kivo: ") + e.what() + "\nRun 'kivo --help' for usage.\n";
}

} // namespace

int main(int argc, char** argv)
{
    using namespace kivo;

    CLI::App app{"Sign-in state and API token of kivoSSO, for scripts and terminals.", "kivo"};
    app.set_version_flag("--version", std::string("kivo ") + KIVO_VERSION);
    app.require_subcommand(1);
    app.fallthrough();
    app.failure_message(failureMessage);

    CommonOptions options;
    app.add_option("--domain", options.domain,
                   "Platform domain (default: kivoSSO's current domain, else the first built-in domain)");
    app.add_flag("--json", options.json, "One JSON document with stable keys");

    auto* status = app.add_subcommand("status", "Show the domain, the stored token's session and the user");
    auto* token = app.add_subcommand("token", "Print the stored token alone, for $(kivo token)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }

    options.domain = effectiveDomain(options.domain);
    const std::string problem = domainProblem(options.domain);
    if (!problem.empty()) {
        printError("invalid domain: " + problem);
        return kExitUsage;
    }

    if (status->parsed())
        return runStatus(options);
    if (token->parsed())
        return runToken(options);
    return kExitUsage;
}
