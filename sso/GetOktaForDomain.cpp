/*
 * Forwards the domain unchanged to the deployment table's identity-provider lookup.
 */
#include "sso/GetOktaForDomain.h"

#include "helpers/DeploymentConfig.h"

namespace SSO {

std::string GetOktaForDomain(const std::string& domain)
{
    return Deployment::identityProviderForDomain(domain);
}

} // namespace SSO
