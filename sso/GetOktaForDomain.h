#pragma once

#include <string>

namespace SSO {

// Identity-provider host of `domain` from the deployment table (first suffix matching on a label boundary, ASCII
// case ignored); empty when no row matches. Domains with the same host share one token file.
std::string GetOktaForDomain(const std::string& domain);

} // namespace SSO
