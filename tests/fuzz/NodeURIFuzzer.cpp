#include "helpers/NodeURI.h"
#include "helpers/QVStrings.h"

#include <boost/system/system_error.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Node-URI helpers take arbitrary text apart without crashing; only getURIDomain may throw, and only the
// URI parser's system_error.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::string node = utils::getURINode(text);
    if (!utils::isURI(text) && !node.empty())
        std::abort();
    if (node.find('?') != std::string::npos)
        std::abort();

    const std::string root = utils::getRootDomain(text);
    if (!QV::endsWith(text, root))
        std::abort();
    if (!utils::haveSameRoot(text, text))
        std::abort();

    try {
        const std::string domain = utils::getURIDomain(text);
        (void)utils::getRootDomain(domain);
        if (!domain.empty() && !utils::isValidDomain(domain))
            std::abort();
    } catch (const boost::system::system_error&) {
    }
    // Never throws, and whatever it gives is a plain host name with an optional port.
    const std::string platformDomain = utils::getURIPlatformDomain(text);
    if (!platformDomain.empty() && !utils::isValidDomain(platformDomain))
        std::abort();

    // A node URI built from a domain and an ID without separators gives them back.
    if (text.find_first_of("/?#@:[]%") == std::string::npos && !text.empty()) {
        const std::string uri = utils::makeURI("d.localhost", text);
        if (!utils::isURI(uri) || utils::getURINode(uri) != text)
            std::abort();
    }
    return 0;
}
