#pragma once

#include <string>
#include <vector>

// A stored token goes only to a platform this deployment knows: a domain of the domain list (the built-in
// domains plus those stored in the preferences), the current domain, or a member of the organization-scan
// families. Anything else, look-alike hosts included, gets no request at all. The window and kivo both ask here.
namespace KnownDomains {

// Whether `domain` (a host name with an optional ":port") is a valid domain the deployment knows, byte for byte
// as listed: the token file is chosen by that very text.
bool isKnown(const std::string& domain, const std::vector<std::string>& domainList, const std::string& current);

// The message shown when a domain is refused.
std::string refusalText(const std::string& domain);

} // namespace KnownDomains
