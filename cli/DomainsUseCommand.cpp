// kivo domains use D: the running window switches to D, as if chosen in its domain selector; without a window the
// preferences it reads at its next start name D as the current domain.
#include "cli/Commands.h"

#include "app/Preferences.h"
#include "cli/Domain.h"
#include "cli/JsonDocument.h"
#include "cli/WindowBus.h"
#include "cli/WindowBusModule.h"
#include "helpers/QVFiles.h"
#include "helpers/QVProcess.h"
#include "helpers/QVStrings.h"

#include <QCoreApplication>

#include <cstdio>

namespace kivo {

namespace {

// NoWindow sends the caller to the preferences fallback; Failed leaves its reason in *failure.
enum class Outcome { NoWindow, Done, Failed };

Outcome activateInWindow(const std::string& domain, std::string* failure)
{
    const auto activate = reinterpret_cast<KivoActivateDomainFunction>(
        windowBusFunction("kivo_activate_domain", failure));
    // When the lookup yields no function, the reason it left in *failure gets a prefix.
    if (!activate) {
        *failure = "cannot ask a running kivoSSO: " + *failure;
        return Outcome::Failed;
    }
    // Zero-filled, so the message is empty rather than garbage if activate writes none.
    char error[512] = {};
    const int outcome = activate(domain.c_str(), error, sizeof error);
    // kKivoActivated and kKivoNoWindow are the only codes that avoid Failed.
    if (outcome == kKivoActivated)
        return Outcome::Done;
    if (outcome == kKivoNoWindow)
        return Outcome::NoWindow;
    *failure = std::string("kivoSSO did not take the domain: ") + error;
    return Outcome::Failed;
}

bool storeInPreferences(const std::string& domain, std::string* failure)
{
    Preferences prefs;
    std::string current;
    // Starting from storedDomains keeps the built-in domains in the list.
    std::vector<std::string> list = storedDomains().list;
    std::optional<std::string> asset;
    // The loaded current domain is discarded, but the asset the callback reports is kept so that
    // savePrefs writes it back next to the new domain.
    prefs.loadPrefs(current, list, [&asset](const std::string& uri) { asset = uri; });
    if (prefs.savePrefs(domain, list, asset))
        return true;
    *failure = prefs.problem().empty() ? "cannot write " + Preferences::prefsFilePath() : prefs.problem();
    return false;
}

} // namespace

int runDomainsUse(const CommonOptions& options, const std::string& given, int argc, char** argv)
{
    // The check runs on the text as given; after it, the lower-cased form is used everywhere, so
    // "Example.ORG" is checked, stored and printed as "example.org".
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

    // Built only once both checks have passed, so refused input exits without one.
    QCoreApplication app(argc, argv);
    std::string failure;
    const Outcome outcome = activateInWindow(domain, &failure);
    if (outcome == Outcome::Failed) {
        printError(failure);
        return kExitFailure;
    }
    const bool window = outcome == Outcome::Done;
    // Preferences are written only when no window took the domain.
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
