// kivo: the sign-in state and the API token of kivoSSO for scripts and terminals.
#include "cli/Commands.h"
#include "cli/Domain.h"
#include "cli/RequestLog.h"
#include "helpers/QVStrings.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string failureMessage(const CLI::App*, const CLI::Error& e)
{
    return std::string("kivo: ") + e.what() + "\nRun 'kivo --help' for usage.\n";
}

const char* const kFooter =
    "Common options (before or after the command): --domain D, --json, --debug.\n"
    "Environment: KIVO_DOMAIN (default domain), KIVO_DEBUG=1 (as --debug), NO_COLOR, CLICOLOR_FORCE.\n"
    "Exit status: 0 ok; 1 failure (network, server, file); 2 usage error; 4 not signed in, or the platform refused "
    "the token. See kivo(1).";

// kivo [OPTIONS] exec [OPTIONS] [--] COMMAND...: the words from COMMAND on are another program's, options and
// all, whatever kivo would make of them. Returns how many words of argv are kivo's; `command` gets the rest.
int splitCommand(int argc, char** argv, std::vector<std::string>* command)
{
    const auto takesValue = [](const std::string& word) { return word == "--domain"; };
    bool inExec = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (inExec && word == "--") {
            command->assign(argv + i + 1, argv + argc);
            return i;
        }
        if (word.size() > 1 && word[0] == '-') {
            if (takesValue(word))
                ++i;
            continue;
        }
        if (inExec) {
            command->assign(argv + i, argv + argc);
            return i;
        }
        if (word != "exec")
            return argc; // another command: the parser gets everything
        inExec = true;
    }
    return argc;
}

bool debugFromEnvironment()
{
    const char* value = std::getenv("KIVO_DEBUG");
    return value && *value && std::strcmp(value, "0") != 0;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace kivo;

    // Value names (DOMAIN, METHOD, FILE, ...) also tell `kivo completion` what each value is.
    CLI::App app{"Sign-in state and API token of kivoSSO, for scripts and terminals.", "kivo"};
    app.set_version_flag("--version", std::string("kivo ") + KIVO_VERSION);
    app.require_subcommand(1);
    app.fallthrough();
    app.failure_message(failureMessage);
    app.footer(kFooter);

    CommonOptions options;
    app.add_option("--domain", options.domain,
                   "Platform domain (default: KIVO_DOMAIN, else kivoSSO's current domain, else the first built-in "
                   "domain)")
        ->type_name("DOMAIN");
    app.add_flag("--json", options.json, "One JSON document with stable keys");
    app.add_flag("--debug", options.debug, "One line per request and answer on standard error (as KIVO_DEBUG=1)");

    auto* status = app.add_subcommand("status", "Show the domain, the stored token's session and the user");

    auto* token = app.add_subcommand("token", "Print the stored token alone, for $(kivo token)");
    bool tokenCheck = false;
    token->add_flag("--check", tokenCheck, "Check the token's session first (exit 4 when the platform refuses it)");

    auto* login = app.add_subcommand("login", "Sign in with kivoSSO and wait until the new token is valid");
    LoginOptions loginOptions;
    login->add_option("--timeout", loginOptions.timeoutSeconds, "Seconds to wait for the sign-in (default 300)")
        ->check(CLI::PositiveNumber)
        ->type_name("SECONDS");
    login->add_flag("--with-token", loginOptions.withToken,
                    "Read a token on standard input and store it when its session is valid (no window)");

    auto* logout = app.add_subcommand("logout", "End the session and remove the token from the token file");
    bool allSessions = false;
    bool localOnly = false;
    logout->add_flag("--all", allSessions, "End every session of the user");
    logout->add_flag("--local", localOnly, "Only remove the stored token, without asking the server");

    auto* sessions = app.add_subcommand("sessions", "List the user's open sessions");

    auto* domains = app.add_subcommand("domains", "List the domains with their token files");
    bool check = false;
    domains->add_flag("--check", check, "Probe every domain (in parallel)");
    auto* domainsUse = domains->add_subcommand("use", "Make DOMAIN kivoSSO's current domain");
    std::string usedDomain;
    domainsUse->add_option("DOMAIN", usedDomain, "A domain of kivoSSO's domain list")->required()->type_name("DOMAIN");

    auto* watch = app.add_subcommand("watch", "Print one line per sign-in, sign-out or change of user");
    auto* doctor = app.add_subcommand("doctor", "Check machine, folders, token file, network, clock and session");

    auto* api = app.add_subcommand("api", "Make an authenticated request to https://SERVICE.<domain>PATH");
    ApiRequest request;
    api->add_option("-X,--method", request.method, "GET (default), HEAD, POST (default with -d), PUT, PATCH, DELETE")
        ->type_name("METHOD");
    api->add_option("-H,--header", request.headers, "Extra header 'Name: value' (repeatable)")
        ->allow_extra_args(false)
        ->type_name("HEADER");
    api->add_option("-d,--data", request.data, "Request body; @FILE reads a file, @- standard input")
        ->type_name("BODY");
    api->add_flag("-i,--include", request.include, "Print the status line and headers before the body");
    api->add_option("SERVICE", request.service,
                    "Service host label: proxy, iam, token-api, repo, search, orra or color")
        ->required()
        ->type_name("SERVICE");
    api->add_option("PATH", request.path, "Path and query, starting with /")->required()->type_name("PATH");

    auto* exec = app.add_subcommand(
        "exec", "Run COMMAND with KIVO_TOKEN and KIVO_DOMAIN in its environment (never in its arguments)");
    // The command's words never reach the parser (see splitCommand); COMMAND is here for the help and the completion.
    std::vector<std::string> execCommand;
    exec->add_option("COMMAND", execCommand, "The program to run and its arguments")->type_name("COMMAND");

    auto* completion = app.add_subcommand("completion", "Print the completion script for bash, zsh or fish");
    std::string shell;
    completion->add_option("SHELL", shell, "bash, zsh or fish")
        ->required()
        ->check(CLI::IsMember({"bash", "zsh", "fish"}))
        ->type_name("SHELL");

    for (auto* sub : app.get_subcommands({}))
        sub->footer(kFooter);

    // A bare kivo shows what it can do.
    if (argc <= 1) {
        std::fputs(app.help().c_str(), stdout);
        return kExitOk;
    }
    std::vector<std::string> command;
    const int ownWords = splitCommand(argc, argv, &command);
    try {
        app.parse(ownWords, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }
    request.haveData = api->count("-d") > 0;

    // The script describes the commands, not a domain: nothing is read or resolved for it.
    if (completion->parsed())
        return runCompletion(app, shell);

    if (options.debug || debugFromEnvironment())
        enableRequestLog();

    options.domain = effectiveDomain(options.domain);
    const std::string problem = domainProblem(options.domain);
    if (!problem.empty()) {
        printError("invalid domain: " + problem);
        return kExitUsage;
    }
    // Host names compare without case, and kivoSSO keeps its domains in lower case: the same text picks the same
    // token file and passes the same known-domain check.
    options.domain = QV::toLower(options.domain);

    // Checked before anything is sent or handed on; doctor reports it among its checks. So are the commands that
    // only read or remove the token file: an unknown domain that merely ends in an identity provider's suffix would
    // reach that provider's shared token file.
    const bool usesToken = status->parsed() || token->parsed() || login->parsed() || logout->parsed() ||
                           sessions->parsed() || watch->parsed() || api->parsed() || exec->parsed();
    if (usesToken) {
        const std::string refusal = tokenRefusal(options.domain);
        if (!refusal.empty()) {
            printError(refusal);
            return kExitUsage;
        }
    }

    if (status->parsed())
        return runStatus(options);
    if (token->parsed())
        return runToken(options, tokenCheck);
    if (login->parsed())
        return runLogin(options, loginOptions, argc, argv);
    if (logout->parsed())
        return runLogout(options, allSessions, localOnly);
    if (sessions->parsed())
        return runSessions(options);
    if (domainsUse->parsed())
        return runDomainsUse(options, usedDomain, argc, argv);
    if (domains->parsed())
        return runDomains(options, check);
    if (watch->parsed())
        return runWatch(options, argc, argv);
    if (doctor->parsed())
        return runDoctor(options);
    if (api->parsed())
        return runApi(options, request);
    if (exec->parsed())
        return runExec(options, command);
    return kExitUsage;
}
