// kivo login: has kivoSSO open its sign-in, then waits for the domain's token file to hold a new, valid token.
#include "cli/Commands.h"

#include "cli/Domain.h"
#include "cli/Status.h"
#include "helpers/DeploymentConfig.h"
#include "helpers/QVFiles.h"
#include "helpers/QVProcess.h"
#include "sso/TokenStorage.h"

#include <QCoreApplication>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

extern char** environ;

namespace kivo {

namespace {

// KIVO_SSO_APP, else kivoSSO beside this program, else kivoSSO on the PATH.
std::string signInApp()
{
    if (const char* app = std::getenv("KIVO_SSO_APP"); app && *app)
        return app;
    const std::string beside = QV::pathJoin(QV::parent_pathOf(QV::currentExecutablePath()), "kivoSSO");
    if (::access(beside.c_str(), X_OK) == 0)
        return beside;
    return "kivoSSO";
}

// Started in a session of its own with no terminal streams: the window outlives this command.
pid_t startDetached(const std::vector<std::string>& args, std::string* error)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        *error = std::strerror(rc);
        return -1;
    }
    return pid;
}

// The token files of the other known domains, each with the domains it serves. A new token in one of them means a
// sign-in ended for another domain (the window was switched away, or another program signed in): said, not taken.
std::map<std::string, std::vector<std::string>> otherTokenFiles(const std::string& domain)
{
    std::map<std::string, std::vector<std::string>> files;
    const std::string own = SSO::TokenStorage::FilePathForDomain(domain);
    const StoredDomains stored = storedDomains();
    const Deployment::DomainFamilies families = Deployment::domainFamilies();
    std::vector<std::string> known = stored.list;
    if (!stored.current.empty())
        known.push_back(stored.current);
    for (const auto* family : {&families.production, &families.development, &families.preProduction})
        known.insert(known.end(), family->begin(), family->end());
    for (const std::string& other : known) {
        const std::string file = SSO::TokenStorage::FilePathForDomain(other);
        auto& names = files[file];
        if (file != own && std::find(names.begin(), names.end(), other) == names.end())
            names.push_back(other);
    }
    files.erase(own);
    return files;
}

} // namespace

int runLogin(const CommonOptions& options, double timeoutSeconds, int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SSO::TokenStorage storage(options.domain);
    const std::optional<std::string> before = storage.GetToken();

    int exitCode = kExitFailure;
    bool finished = false;
    std::string lastProblem;
    auto consider = [&](const std::optional<std::string>& token) {
        if (finished || !token || token->empty() || token == before)
            return;
        const SessionCheck session = checkSession(options.domain, *token);
        if (!session.valid) {
            lastProblem = session.failure;
            return;
        }
        finished = true;
        exitCode = printStatus(gatherStatus(options.domain), options);
        app.exit(exitCode);
    };
    storage.SetTokenChangedCallback(consider);

    std::vector<std::unique_ptr<SSO::TokenStorage>> others;
    for (const auto& [file, domains] : otherTokenFiles(options.domain)) {
        std::string names;
        for (const std::string& name : domains)
            names += (names.empty() ? "" : ", ") + name;
        others.push_back(std::make_unique<SSO::TokenStorage>(domains.front()));
        others.back()->SetTokenChangedCallback([&finished, names, &options](const std::optional<std::string>& token) {
            if (!finished && token && !token->empty())
                printError("a sign-in ended for " + names + ", not for " + options.domain + "; still waiting for " +
                           options.domain);
        });
    }

    const std::string program = signInApp();
    std::string error;
    const pid_t child = startDetached({program, "--sign-in", "--domain", options.domain}, &error);
    if (child < 0) {
        printError("cannot start " + program + ": " + error);
        return kExitFailure;
    }
    const long seconds = std::lround(timeoutSeconds);
    printError("waiting for the sign-in in kivoSSO (up to " + std::to_string(seconds) + " s)");

    QTimer::singleShot(static_cast<int>(std::min(timeoutSeconds, 86400.0) * 1000), &app, [&] {
        printError("no sign-in within " + std::to_string(seconds) + " s" +
                   (lastProblem.empty() ? std::string() : " (last token: " + lastProblem + ")"));
        app.exit(kExitFailure);
    });
    // A running kivoSSO takes the request over and the new one ends at once; any other end is a failure.
    QTimer reaper;
    bool childDone = false;
    QObject::connect(&reaper, &QTimer::timeout, &app, [&] {
        int status = 0;
        if (childDone || ::waitpid(child, &status, WNOHANG) != child)
            return;
        childDone = true;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            printError(program + " ended (" +
                       (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                          : "signal " + std::to_string(WTERMSIG(status))) +
                       ") before the sign-in finished");
            app.exit(kExitFailure);
        }
    });
    reaper.start(100);
    // A token written before the watch began is not reported by it.
    consider(storage.GetToken());
    if (finished)
        return exitCode;
    return app.exec();
}

} // namespace kivo
