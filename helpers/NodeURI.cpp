/*
 * Builds and takes apart repository node addresses and holds the product's one domain check.
 * makeURI and isURI work on plain text. getURIDomain and getURIPlatformDomain parse with Boost.URL
 * and pass the host through domainFault before returning it. The root-domain helpers compare the
 * last two labels of hosts.
 */
#include "helpers/NodeURI.h"

#include "helpers/QVStrings.h"

#include <boost/url/parse.hpp>

namespace utils {

namespace {
constexpr char kPrefix[] = "https://repo.";
constexpr char kRepoLabel[] = "repo.";
constexpr char kContent[] = "/Content/v0/";
} // namespace

std::string makeURI(const std::string& domain, const std::string& nodeID)
{
    // Nothing here checks the domain or node ID.
    return kPrefix + domain + kContent + nodeID;
}

bool isURI(const std::string& text)
{
    // The prefix must open the text; the content marker may appear anywhere.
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
    if (!QV::startsWith(host, kRepoLabel))
        return {};
    std::string domain = host.substr(sizeof(kRepoLabel) - 1);
    // The domain is put into request addresses as it stands; only a plain host name keeps them on that host.
    if (domain.find(':') != std::string::npos || !isValidDomain(domain))
        return {};
    return domain;
}

std::string getURIPlatformDomain(const std::string& uri)
{
    try {
        std::string domain = getURIDomain(uri);
        const auto parsed = boost::urls::parse_uri(uri);
        // The whole text is checked again after the port is added, so :0, :08443 or :70000 make
        // the result empty.
        if (!domain.empty() && parsed && parsed->has_port()) {
            domain += ":" + std::string(parsed->port());
            if (!isValidDomain(domain))
                return {};
        }
        return domain;
    } catch (const std::exception&) {
        return {};
    }
}

bool isValidDomain(const std::string& domain)
{
    return domainFault(domain) == DomainFault::None;
}

DomainFault domainFault(const std::string& domain)
{
    if (domain.empty())
        return DomainFault::Empty;
    const auto colon = domain.find(':');
    if (colon != std::string::npos) {
        const std::string port = domain.substr(colon + 1);
        // Digits only, at most five, no leading zero (which also rejects 0), so stol cannot throw
        // and only 1..65535 pass.
        if (port.empty() || port.size() > 5 || port.front() == '0' ||
            port.find_first_not_of("0123456789") != std::string::npos || std::stol(port) > 65535)
            return DomainFault::BadPort;
    }
    // With no colon, substr(0, npos) takes the whole text.
    const std::string host = domain.substr(0, colon);
    if (host.empty() || host.size() > 253)
        return DomainFault::NotAHostName;
    // Empty labels catch a leading, trailing or doubled dot, so a..example and example. fail.
    for (const std::string& label : QV::split(host, ".")) {
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return DomainFault::NotAHostName;
        for (const char c : label) {
            const bool ascii = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            if (!ascii)
                return DomainFault::NotAHostName;
        }
    }
    return DomainFault::None;
}

std::string getRootDomain(const std::string& host)
{
    const auto last = host.rfind('.');
    // a.b.example gives b.example; b.example and .example come back whole.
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
