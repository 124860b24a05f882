/*
 * Decides whether a domain may receive a stored token by exact comparison with the given list, the
 * current domain and the deployment's scan families.
 */
#include "helpers/KnownDomains.h"

#include "helpers/DeploymentConfig.h"
#include "helpers/NodeURI.h"

namespace KnownDomains {

bool isKnown(const std::string& domain, const std::vector<std::string>& domainList, const std::string& current)
{
    // Validation comes first, so even the current domain is refused when malformed.
    if (!utils::isValidDomain(domain))
        return false;
    if (domain == current)
        return true;
    // Fetched on every call, so file or test-hook changes apply at once; comparison is
    // case-sensitive.
    const Deployment::DomainFamilies families = Deployment::domainFamilies();
    for (const auto* list : {&domainList, &families.production, &families.development, &families.preProduction}) {
        for (const std::string& known : *list) {
            if (domain == known)
                return true;
        }
    }
    return false;
}

std::string refusalText(const std::string& domain)
{
    if (domain.empty())
        return "Refused: that address names no platform domain. Nothing was sent.";
    return "Refused: \"" + domain + "\" is not a domain of this deployment. Nothing was sent.";
}

} // namespace KnownDomains
