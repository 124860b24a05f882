// kivo watch: one line per change of the domain's token file, through the window's own watcher.
#include "cli/Commands.h"

#include "cli/JsonDocument.h"

#include "cli/Status.h"
#include "sso/TokenStorage.h"

#include <QCoreApplication>

#include <ctime>

namespace kivo {

namespace {

std::string localTime(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64] = {};
    std::strftime(text, sizeof text, format, &local);
    return text;
}

} // namespace

int runWatch(const CommonOptions& options, int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SSO::TokenStorage storage(options.domain);

    // Whom the file belongs to now, to tell a new sign-in of the same user from a change of user.
    std::optional<std::string> login;
    if (const auto token = storage.GetToken(); token && !token->empty()) {
        const SessionCheck session = checkSession(options.domain, *token);
        if (session.valid)
            login = session.info.login;
    }

    storage.SetTokenChangedCallback([&](std::optional<std::string> token) {
        std::string event;
        std::optional<std::string> who;
        bool valid = false;
        if (!token || token->empty()) {
            event = "signed out";
            who = login;
            login.reset();
        } else {
            const SessionCheck session = checkSession(options.domain, *token);
            valid = session.valid;
            if (session.valid) {
                event = login && *login != session.info.login ? "user changed" : "signed in";
                who = login = session.info.login;
            } else {
                // A token nobody can use (yet): reported as such, with the reason on standard error.
                event = "token changed";
                login.reset();
                printError(session.failure.empty() ? "the new token's session is not valid" : session.failure);
            }
        }
        if (options.json) {
            printDocumentLine({{"time", utcTime(std::time(nullptr))},
                               {"domain", options.domain},
                               {"event", event},
                               {"login", who ? nlohmann::json(*who) : nlohmann::json(nullptr)},
                               {"valid", valid}});
        } else {
            const Tone tone = event == "signed out" || event == "token changed" ? Tone::Warn : Tone::Good;
            printLine(localTime("%Y-%m-%d %H:%M:%S") + "  " + paint(event, tone) +
                      std::string(event.size() < 14 ? 14 - event.size() : 1, ' ') + who.value_or("-"));
        }
    });
    // Also the signal that the watch is in place.
    printError("watching " + SSO::TokenStorage::FilePathForDomain(options.domain) + " (Ctrl-C to stop)");
    return app.exec();
}

} // namespace kivo
