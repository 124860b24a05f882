// kivo domains use D: the running window switches to D, as if chosen in its domain selector; without a window the
// preferences it reads at its next start name D as the current domain.
#include "cli/Commands.h"

#include "app/Preferences.h"
#include "cli/Domain.h"
#include "cli/JsonDocument.h"
#include "helpers/QVStrings.h"

#include <QCoreApplication>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>

#include <cstdio>

namespace kivo {

namespace {

// kivoSSO's session-bus interface (see its README): one window per desktop session.
const char* const kService = "example.kivocloud.kivoSSO";
const char* const kPath = "/example/kivocloud/kivoSSO";
const char* const kInterface = "example.kivocloud.kivoSSO";

enum class Outcome { NoWindow, Done, Failed };

Outcome activateInWindow(const std::string& domain, std::string* failure)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService).value())
        return Outcome::NoWindow;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Activate"));
    call << QString::fromStdString(domain) << false;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Outcome::Done;
    *failure = "kivoSSO did not take the domain: " + reply.errorMessage().toStdString();
    return Outcome::Failed;
}

bool storeInPreferences(const std::string& domain, std::string* failure)
{
    Preferences prefs;
    std::string current;
    std::vector<std::string> list = storedDomains().list;
    std::optional<std::string> asset;
    prefs.loadPrefs(current, list, [&asset](const std::string& uri) { asset = uri; });
    if (prefs.savePrefs(domain, list, asset))
        return true;
    *failure = prefs.problem().empty() ? "cannot write " + Preferences::prefsFilePath() : prefs.problem();
    return false;
}

} // namespace

int runDomainsUse(const CommonOptions& options, const std::string& given, int argc, char** argv)
{
    const std::string problem = domainProblem(given);
    if (!problem.empty()) {
        printError("invalid domain: " + problem);
        return kExitUsage;
    }
    const std::string domain = QV::toLower(given);
    // The current domain gets the token, so only a domain of the deployment may become it.
    const std::string refusal = tokenRefusal(domain);
    if (!refusal.empty()) {
        printError(refusal);
        return kExitUsage;
    }

    QCoreApplication app(argc, argv);
    std::string failure;
    const Outcome outcome = activateInWindow(domain, &failure);
    if (outcome == Outcome::Failed) {
        printError(failure);
        return kExitFailure;
    }
    const bool window = outcome == Outcome::Done;
    if (!window && !storeInPreferences(domain, &failure)) {
        printError(failure);
        return kExitFailure;
    }
    if (options.json)
        printDocument({{"current", domain}, {"through", window ? "window" : "preferences"}});
    else
        printLine(domain + " is kivoSSO's current domain" +
                  (window ? "" : " (kivoSSO is not running: it starts with it)"));
    return kExitOk;
}

} // namespace kivo
