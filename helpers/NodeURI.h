#pragma once

#include <string>

// Repository node addresses: "https://repo." + domain + "/Content/v0/" + node ID.
namespace utils {

std::string makeURI(const std::string& domain, const std::string& nodeID);
bool isURI(const std::string& text);
// Text behind the first "/Content/v0/" up to the first "?"; empty when `uri` is not a node URI.
std::string getURINode(const std::string& uri);
// Host (percent-decoded) without "repo." when it contains "repo.", else empty.
// Throws boost::system::system_error when `uri` is not a valid URI.
std::string getURIDomain(const std::string& uri);
// The last two dot-separated labels; a host with fewer than two dots is returned whole.
std::string getRootDomain(const std::string& host);
std::string getURIRootDomain(const std::string& uri);
bool haveSameRoot(const std::string& hostA, const std::string& hostB);

} // namespace utils
