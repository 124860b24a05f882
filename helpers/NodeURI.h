#pragma once

#include <string>

// Repository node addresses: "https://repo." + domain + "/Content/v0/" + node ID.
namespace utils {

std::string makeURI(const std::string& domain, const std::string& nodeID);
bool isURI(const std::string& text);
// Text behind the first "/Content/v0/" up to the first "?"; empty when `uri` is not a node URI.
std::string getURINode(const std::string& uri);
// Host (percent-decoded) without its leading "repo."; empty when the host does not start with "repo." or the rest is
// not a valid domain once decoded (so "%2F" and the like cannot move the host elsewhere).
// Throws boost::system::system_error when `uri` is not a valid URI.
std::string getURIDomain(const std::string& uri);
// getURIDomain plus ":port" when the URI names a port (a local platform on a port of its own is a domain of its
// own); empty when there is none or the text is no URI. Never throws.
std::string getURIPlatformDomain(const std::string& uri);
// The one domain check of the product (window, command line, launch options, node addresses). A domain is a host
// name, at most 253 characters of dot-separated labels of [A-Za-z0-9-] (1 to 63 each, no hyphen at either end),
// optionally followed by ":" and a port 1..65535 without leading zeros. A domain goes into request addresses and
// chooses a token file, so nothing else may pass, and a port has one spelling only.
bool isValidDomain(const std::string& domain);
// What is wrong with a domain, for callers that explain it in their own words.
enum class DomainFault { None, Empty, BadPort, NotAHostName };
DomainFault domainFault(const std::string& domain);
// The last two dot-separated labels; a host with fewer than two dots is returned whole.
std::string getRootDomain(const std::string& host);
std::string getURIRootDomain(const std::string& uri);
bool haveSameRoot(const std::string& hostA, const std::string& hostB);

} // namespace utils
