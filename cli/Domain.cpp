#include "cli/Domain.h"

#include "app/Preferences.h"
#include "cli/Failure.h"
#include "helpers/DeploymentConfig.h"
#include "helpers/QVFiles.h"
#include "helpers/QVStrings.h"

#include <cctype>

namespace kivo {

StoredDomains storedDomains()
{
    StoredDomains stored;
    stored.list = Deployment::builtInDomains();
    // Reading the preferences creates their folder; without one there is nothing to read, and a look must
    // leave no trace (kivo doctor reports the folders as it finds them).
    if (!QV::dirExists(QV::pathJoin({QV::appDataDir(), "Kivo", "kivoSSO.app"})))
        return stored;
    Preferences prefs;
    prefs.loadPrefs(stored.current, stored.list, [](const std::string&) {});
    return stored;
}

std::string effectiveDomain(const std::string& given)
{
    if (!given.empty())
        return given;
    const std::string stored = storedDomains().current;
    return stored.empty() ? Deployment::defaultDomain() : stored;
}

std::string domainProblem(const std::string& domain)
{
    if (domain.empty())
        return "the domain is empty";
    std::string host = domain;
    const auto colon = domain.find(':');
    if (colon != std::string::npos) {
        host = domain.substr(0, colon);
        const std::string port = domain.substr(colon + 1);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(port) == 0 || std::stoul(port) > 65535)
            return "'" + domain + "' has no valid port";
    }
    if (host.empty() || host.size() > 253)
        return "'" + domain + "' is not a host name";
    for (const auto& label : QV::split(host, ".")) {
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return "'" + domain + "' is not a host name";
        for (const char c : label) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
                return "'" + domain + "' is not a host name";
        }
    }
    return {};
}

std::string serviceUrl(const std::string& label, const std::string& domain, const std::string& path)
{
    if (!domainProblem(domain).empty() || !domainProblem(label).empty() || label.find('.') != std::string::npos ||
        label.find(':') != std::string::npos)
        return {};
    if (path.empty() || path.front() != '/' || (path.size() > 1 && path[1] == '/'))
        return {};
    for (const char c : path) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\' || c == '#')
            return {};
    }
    const std::string url = "https://" + label + "." + domain + path;
    // A last check on what libcurl will make of it: the host must be the service host of this domain.
    if (QV::toLower(urlHost(url)) != QV::toLower(label + "." + domain))
        return {};
    return url;
}

const std::vector<std::string>& serviceLabels()
{
    static const std::vector<std::string> labels{"proxy", "iam", "token-api", "repo", "search", "orra", "color"};
    return labels;
}

} // namespace kivo
