// kivo login: has kivoSSO open its sign-in (over the session bus, whose request says how it ended), then checks the
// new token in the domain's token file; or, with --with-token, stores a token read on standard input once the
// platform accepts its session.
#include "cli/Commands.h"

#include "cli/Domain.h"
#include "cli/Failure.h"
#include "cli/Status.h"
#include "cli/WindowBus.h"
#include "cli/WindowBusModule.h"
#include "cloudapi/ServiceAvailability.h"
#include "helpers/DeploymentConfig.h"
#include "helpers/QVFiles.h"
#include "helpers/QVProcess.h"
#include "http/CurlWrapper.h"
#include "sso/TokenStorage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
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

bool haveDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

// An unnamed file for the app's standard error, so that kivo can show why it did not start. Not a pipe: the
// window outlives this command, and its processes would be killed by SIGPIPE once nobody reads.
int errorCapture()
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string name = folder + "/kivo-login.XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.c_str());
    }
    return fd;
}

// The last line the app wrote (its reason comes last, after any warnings), without trailing blanks.
std::string capturedText(int fd)
{
    if (fd < 0)
        return {};
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size <= 0)
        return {};
    const off_t from = size > 600 ? size - 600 : 0;
    std::string text(static_cast<size_t>(size - from), '\0');
    const ssize_t n = ::pread(fd, text.data(), text.size(), from);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    const auto lineEnd = text.rfind('\n');
    return lineEnd == std::string::npos ? text : text.substr(lineEnd + 1);
}

// Started in a session of its own, standard input and output on /dev/null, standard error on `errorFd` (when
// there is one): the window outlives this command.
pid_t startDetached(const std::vector<std::string>& args, int errorFd, std::string* error)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errorFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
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

// The token from standard input: the whole input, or one line typed without echo on a terminal.
bool readToken(std::string* token)
{
    if (::isatty(STDIN_FILENO) == 1) {
        std::fputs("Paste the token, then press Enter: ", stderr);
        std::fflush(stderr);
        termios saved{};
        const bool quiet = ::tcgetattr(STDIN_FILENO, &saved) == 0;
        if (quiet) {
            termios silent = saved;
            silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
        }
        std::getline(std::cin, *token);
        if (quiet)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    } else {
        // A token is short; anything much longer is not one.
        char buffer[4096];
        size_t total = 0;
        for (ssize_t n; (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            total += static_cast<size_t>(n);
            if (total <= 65536)
                token->append(buffer, static_cast<size_t>(n));
        }
        if (total > 65536)
            token->clear();
    }
    const auto first = token->find_first_not_of(" \t\r\n");
    const auto last = token->find_last_not_of(" \t\r\n");
    *token = first == std::string::npos ? std::string() : token->substr(first, last - first + 1);
    return true;
}

// Printable ASCII without spaces: what fits in the token header as it is.
bool looksLikeToken(const std::string& token)
{
    if (token.empty())
        return false;
    for (const char c : token) {
        if (c <= 0x20 || c >= 0x7f)
            return false;
    }
    return true;
}

int loginWithToken(const CommonOptions& options)
{
    std::string token;
    if (!readToken(&token)) {
        printError(std::string("cannot read standard input: ") + std::strerror(errno));
        return kExitFailure;
    }
    if (!looksLikeToken(token)) {
        printError(token.empty() ? "no token on standard input (kivo login --with-token < FILE)"
                                 : "standard input does not hold a token (one line of printable characters)");
        return kExitUsage;
    }
    const SessionCheck session = checkSession(options.domain, token);
    if (!session.valid) {
        printError((session.refused() ? "the platform refused the token: " : "cannot check the token: ") +
                   session.failure + "; the stored token was left as it was");
        return session.refused() ? kExitNotSignedIn : kExitFailure;
    }
    SSO::TokenStorage storage(options.domain);
    if (!storage.SetToken(token)) {
        printError("the token is valid but could not be stored in " +
                   SSO::TokenStorage::FilePathForDomain(options.domain));
        return kExitFailure;
    }
    return printStatus(gatherStatus(options.domain), options);
}

// Runs `action` for each QEvent::User event sent to the application object.
class EventFilter : public QObject {
public:
    explicit EventFilter(std::function<void()> action) : mAction(std::move(action)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != QCoreApplication::instance() || event->type() != QEvent::User)
            return false;
        mAction();
        return true;
    }

private:
    std::function<void()> mAction;
};

} // namespace

int runLogin(const CommonOptions& options, const LoginOptions& login, int argc, char** argv)
{
    if (login.withToken)
        return loginWithToken(options);
    if (!haveDisplay()) {
        printError("no display for the sign-in window (DISPLAY and WAYLAND_DISPLAY are not set); sign in with a "
                   "token instead: kivo login --with-token < FILE");
        return kExitFailure;
    }
    // A sign-in cannot succeed without the platform: say so now instead of opening a window that fails.
    const auto probe = KivoCloudAPI::ProbeService(options.domain);
    if (!KivoCloudAPI::IsServiceAnswer(*probe)) {
        printError("cannot sign in now: " + requestFailure(*probe) + "; no sign-in was opened");
        return kExitFailure;
    }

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

    // With the window's bus service, the sign-in's own end (signed in, cancelled, failed) ends this command at once;
    // without a session bus, the new token in the file does, or the time-out.
    std::string busFailure;
    const auto windowRunning = reinterpret_cast<KivoWindowRunningFunction>(
        windowBusFunction("kivo_window_running", &busFailure));
    const auto signIn = reinterpret_cast<KivoSignInFunction>(windowBusFunction("kivo_sign_in", &busFailure));
    const bool viaBus = windowRunning && signIn && windowRunning() >= 0;

    struct Ended {
        std::string outcome;
        std::string reason;
    } ended;
    const KivoSignInEnded onEnded = [](void* context, const char* outcome, const char* reason) {
        auto* self = static_cast<Ended*>(context);
        self->outcome = outcome;
        self->reason = reason;
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::User));
    };
    bool asked = false;
    auto askWindow = [&] {
        asked = true;
        char error[512] = {};
        const int outcome = signIn(options.domain.c_str(), onEnded, &ended, error, sizeof error);
        if (outcome == kKivoActivated)
            return true;
        printError(outcome == kKivoNoWindow ? std::string("kivoSSO left the session bus before the sign-in started")
                                            : "kivoSSO did not open the sign-in: " + std::string(error));
        app.exit(kExitFailure);
        return false;
    };
    // The outcome, back on this loop: the token a sign-in stored is checked like any other.
    EventFilter outcomeEvents([&] {
        if (finished)
            return;
        if (ended.outcome == "signed-in") {
            consider(storage.GetToken());
            if (finished)
                return;
            printError("kivoSSO signed in, but " +
                       (lastProblem.empty() ? "the token file holds no new token"
                                            : "the platform does not accept the new token: " + lastProblem));
            app.exit(kExitFailure);
        } else if (ended.outcome == "cancelled") {
            printError("the sign-in was cancelled" + (ended.reason.empty() ? "" : ": " + ended.reason));
            app.exit(kExitNotSignedIn);
        } else {
            printError("the sign-in failed" + (ended.reason.empty() ? "" : ": " + ended.reason));
            app.exit(kExitFailure);
        }
        finished = true;
    });
    app.installEventFilter(&outcomeEvents);

    const std::string program = signInApp();
    const int errorFd = errorCapture();
    std::string error;
    pid_t child = 0;
    if (viaBus && windowRunning() == 1) {
        if (!askWindow()) {
            if (errorFd >= 0)
                ::close(errorFd);
            return kExitFailure;
        }
    } else {
        // A new window: asked over the bus once it holds its name (it opens no sign-in of its own then).
        std::vector<std::string> launch = {program, "--domain", options.domain};
        if (!viaBus)
            launch.insert(launch.begin() + 1, "--sign-in");
        child = startDetached(launch, errorFd, &error);
        if (child < 0) {
            if (errorFd >= 0)
                ::close(errorFd);
            printError("cannot start " + program + ": " + error);
            return kExitFailure;
        }
    }
    const long seconds = std::lround(login.timeoutSeconds);
    printError("waiting for the sign-in in kivoSSO (up to " + std::to_string(seconds) + " s)");

    QTimer::singleShot(static_cast<int>(std::min(login.timeoutSeconds, 86400.0) * 1000), &app, [&] {
        printError("no sign-in within " + std::to_string(seconds) + " s" +
                   (lastProblem.empty() ? std::string() : " (last token: " + lastProblem + ")"));
        app.exit(kExitFailure);
    });
    // A running kivoSSO takes the request over and the new one ends at once; any other end is a failure.
    QTimer reaper;
    bool childDone = false;
    QObject::connect(&reaper, &QTimer::timeout, &app, [&] {
        if (viaBus && !asked && windowRunning() == 1)
            askWindow();
        int status = 0;
        if (child <= 0 || childDone || ::waitpid(child, &status, WNOHANG) != child)
            return;
        childDone = true;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            // The app's own words say why (no X display, a refused domain, ...).
            const std::string said = capturedText(errorFd);
            printError(program + " ended (" +
                       (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                          : "signal " + std::to_string(WTERMSIG(status))) +
                       ") before the sign-in finished" + (said.empty() ? "" : ": " + said));
            app.exit(kExitFailure);
        }
    });
    reaper.start(100);
    // A token written before the watch began is not reported by it.
    consider(storage.GetToken());
    const int result = finished ? exitCode : app.exec();
    if (errorFd >= 0)
        ::close(errorFd);
    return result;
}

} // namespace kivo
