#include "helpers/NodeURI.h"

#include "helpers/QVStrings.h"

#include <boost/url/parse.hpp>

namespace utils {

namespace {
constexpr char kPrefix[] = "https://repo.";
constexpr char kContent[] = "/Content/v0/";
} // namespace

std::string makeURI(const std::string& domain, const std::string& nodeID)
{
    return kPrefix + domain + kContent + nodeID;
}

bool isURI(const std::string& text)
{
    return QV::startsWith(text, kPrefix) && text.find(kContent) != std::string::npos;
}

std::string getURINode(const std::string& uri)
{
    if (!isURI(uri))
        return {};
    const auto start = uri.find(kContent) + sizeof(kContent) - 1;
    const auto query = uri.find('?');
    if (query == std::string::npos || query < start)
        return uri.substr(start, query == std::string::npos ? std::string::npos : 0);
    return uri.substr(start, query - start);
}

std::string getURIDomain(const std::string& uri)
{
    const auto parsed = boost::urls::parse_uri(uri).value(); // throws system_error on invalid text
    const std::string host = parsed.host();
    if (host.find("repo.") == std::string::npos)
        return {};
    return host.substr(5);
}

std::string getRootDomain(const std::string& host)
{
    const auto last = host.rfind('.');
    if (last == std::string::npos || last == 0)
        return host;
    const auto second = host.rfind('.', last - 1);
    if (second == std::string::npos)
        return host;
    return host.substr(second + 1);
}

std::string getURIRootDomain(const std::string& uri)
{
    return getRootDomain(getURIDomain(uri));
}

bool haveSameRoot(const std::string& hostA, const std::string& hostB)
{
    return getRootDomain(hostA) == getRootDomain(hostB);
}

} // namespace utils
