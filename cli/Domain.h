#pragma once

#include <string>
#include <vector>

namespace kivo {

// The app's choices as stored in its preferences: the current domain (empty when none) and the domain
// selector's list (the built-in domains first, then those the user added).
struct StoredDomains {
    std::string current;
    std::vector<std::string> list;
};
StoredDomains storedDomains();

// The domain a command works on: `given`, else KIVO_DOMAIN, else the stored current domain, else the first built-in
// domain.
std::string effectiveDomain(const std::string& given);

// The window's rule for the stored token (KnownDomains): it goes only to a domain of the deployment, that is the
// domain list, kivoSSO's current domain or an organization-scan family. Empty when `domain` is one; otherwise the
// message saying it was refused. Commands that would send the token check this before any request.
std::string tokenRefusal(const std::string& domain);

// Empty when `domain` is a host name with an optional port; otherwise why it is refused. Requests are built by
// putting the domain into URLs, so nothing but a host may pass.
std::string domainProblem(const std::string& domain);

// "https://<label>.<domain><path>" when it names exactly that host; empty otherwise.
std::string serviceUrl(const std::string& label, const std::string& domain, const std::string& path);

// The service hosts of a domain the client talks to.
const std::vector<std::string>& serviceLabels();

} // namespace kivo
