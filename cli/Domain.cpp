/*
 * Works out which domain a command uses and checks it. storedDomains supplies the deployment's
 * built-in domains, plus the app's saved current domain and list when its preferences folder
 * exists. effectiveDomain and tokenRefusal both call it, so each call reads the preferences again.
 * domainProblem turns utils::domainFault into a message. serviceUrl runs that check on both the
 * label and the domain, builds an https URL, and then parses the host back out to confirm it.
 */
#include "cli/Domain.h"

#include "app/Preferences.h"
#include "http/Url.h"
#include "helpers/DeploymentConfig.h"
#include "helpers/KnownDomains.h"
#include "helpers/NodeURI.h"
#include "helpers/QVFiles.h"
#include "helpers/QVStrings.h"

#include <cstdlib>

namespace kivo {

StoredDomains storedDomains()
{
    StoredDomains stored;
    // When there is no preferences folder, the built-in domains are the whole result; otherwise
    // loadPrefs is handed this list and the current string to fill.
    stored.list = Deployment::builtInDomains();
    // Reading the preferences creates their folder; without one there is nothing to read, and a look must
    // leave no trace (kivo doctor reports the folders as it finds them).
    if (!QV::dirExists(QV::pathJoin({QV::appDataDir(), "Kivo", "kivoSSO.app"})))
        return stored;
    Preferences prefs;
    // loadPrefs also reports a string through its third argument; nothing here needs it, so an
    // empty lambda drops it.
    prefs.loadPrefs(stored.current, stored.list, [](const std::string&) {});
    return stored;
}

std::string effectiveDomain(const std::string& given)
{
    // A non-empty `given` wins even when KIVO_DOMAIN is set. A KIVO_DOMAIN that is set but empty
    // falls through to the stored choice.
    if (!given.empty())
        return given;
    if (const char* fromEnvironment = std::getenv("KIVO_DOMAIN"); fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    const std::string stored = storedDomains().current;
    return stored.empty() ? Deployment::defaultDomain() : stored;
}

std::string tokenRefusal(const std::string& domain)
{
    const StoredDomains stored = storedDomains();
    // The domain list and current domain are read fresh on every call. An empty return means the
    // token may go to `domain`.
    if (KnownDomains::isKnown(domain, stored.list, stored.current))
        return {};
    return "refused: \"" + domain +
           "\" is not a domain of this deployment, and the token goes to no other; nothing was sent (kivoSSO's domain "
           "list and the deployment configuration name the domains)";
}

std::string domainProblem(const std::string& domain)
{
    switch (utils::domainFault(domain)) {
    case utils::DomainFault::None: return {};
    case utils::DomainFault::Empty: return "the domain is empty";
    case utils::DomainFault::BadPort: return "'" + domain + "' has no valid port";
    // NotAHostName breaks out of the switch, so it and any value the switch does not list end at
    // the final return.
    case utils::DomainFault::NotAHostName: break;
    }
    return "'" + domain + "' is not a host name";
}

std::string serviceUrl(const std::string& label, const std::string& domain, const std::string& path)
{
    // The label must itself be a valid domain with no '.' or ':', so it adds exactly one name in
    // front: "iam" with "example.org" gives host "iam.example.org", while "a.b" is refused.
    if (!domainProblem(domain).empty() || !domainProblem(label).empty() || label.find('.') != std::string::npos ||
        label.find(':') != std::string::npos)
        return {};
    // The path must start with a single '/': "/" and "/v1" pass, but "" and "//v1" do not.
    if (path.empty() || path.front() != '/' || (path.size() > 1 && path[1] == '/'))
        return {};
    for (const char c : path) {
        // Control characters, the space, DEL, the backslash and '#' all refuse the path.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\' || c == '#')
            return {};
    }
    const std::string url = "https://" + label + "." + domain + path;
    // A last check on what libcurl will make of it: the host must be the service host of this domain.
    if (QV::toLower(hostOfUrl(url)) != QV::toLower(label + "." + domain))
        return {};
    return url;
}

const std::vector<std::string>& serviceLabels()
{
    // This function-local static is built on the first call, so the returned reference stays valid
    // for the whole program.
    static const std::vector<std::string> labels{"proxy", "iam", "token-api", "repo", "search", "orra", "color"};
    return labels;
}

} // namespace kivo
