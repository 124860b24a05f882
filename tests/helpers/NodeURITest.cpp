#include "helpers/NodeURI.h"

#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

TEST(NodeURI, MakeAndTakeApart)
{
    // makeURI puts repo. before the domain and /Content/v0/ before the node, and the getters undo
    // that. The root domain is the domain's last two labels.
    const std::string uri = utils::makeURI("eu.kivo.com", "abc-123");
    EXPECT_EQ(uri, "https://repo.eu.kivo.com/Content/v0/abc-123");
    EXPECT_TRUE(utils::isURI(uri));
    EXPECT_EQ(utils::getURINode(uri), "abc-123");
    EXPECT_EQ(utils::getURIDomain(uri), "eu.kivo.com");
    EXPECT_EQ(utils::getURIRootDomain(uri), "kivo.com");
}

TEST(NodeURI, NodePart)
{
    struct Case {
        std::string uri;
        std::string node;
    };
    // Only the path right after the host counts. The query is cut off, and everything after
    // /Content/v0/ is the node, slashes included. The prefix appearing only inside the query, an
    // http scheme or a host not starting with repo. gives an empty node.
    const std::vector<Case> cases = {
        {"https://repo.d.com/Content/v0/n1?x=1&y=2", "n1"},
        {"https://repo.d.com/Content/v0/n1?", "n1"},
        {"https://repo.d.com/Content/v0/", ""},
        {"https://repo.d.com/Content/v0/a/Content/v0/b", "a/Content/v0/b"},
        {"https://repo.d.com/Other/v0/n1", ""},
        {"http://repo.d.com/Content/v0/n1", ""},
        {"https://proxy.d.com/Content/v0/n1", ""},
        {"", ""},
        {"https://repo.d.com/x?q=/Content/v0/n1", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utils::getURINode(c.uri), c.node) << c.uri;
}

TEST(NodeURI, IsURI)
{
    EXPECT_TRUE(utils::isURI("https://repo./Content/v0/"));
    EXPECT_FALSE(utils::isURI("https://repo.d.com/content/v0/n"));
    EXPECT_FALSE(utils::isURI("HTTPS://repo.d.com/Content/v0/n"));
    EXPECT_FALSE(utils::isURI("repo.d.com/Content/v0/n"));
}

TEST(NodeURI, Domain)
{
    struct Case {
        std::string uri;
        std::string domain;
    };
    // The domain is the host with its leading repo. label removed and any port dropped. User info
    // is skipped, and the host is percent-decoded before the check. The decoded text must still be
    // a plain host name, or the answer is empty.
    const std::vector<Case> cases = {
        {"https://repo.test.kivo.com/Content/v0/n", "test.kivo.com"},
        {"https://repo.wire.localhost:8443/Content/v0/n", "wire.localhost"},
        {"https://proxy.kivo.com/session", ""},
        {"https://repo.%6Bivo.com/Content/v0/n", "kivo.com"}, // host is percent-decoded
        {"https://user@repo.kivo.com/x", "kivo.com"},
        {"https:", ""},
        {"mailto:someone@repo.kivo.com", ""},
        {"https://[::1]/Content/v0/n", ""},
        // Decoding must not turn the host into another one: what is left has to be a plain host name.
        {"https://repo.evil.example%2F.kivocloud.example/Content/v0/x", ""},
        {"https://repo.evil.example%3A8443%2F.kivocloud.example/Content/v0/x", ""},
        {"https://repo.evil.example%40kivocloud.example/Content/v0/x", ""},
        {"https://repo.evil.example%3Fx=.kivocloud.example/Content/v0/x", ""},
        {"https://repo.kivo%00.com/Content/v0/x", ""},
        {"https://repo.k%C3%A9vo.com/Content/v0/x", ""},
        {"https://repo.kivo..com/Content/v0/x", ""},
        {"https://repo./Content/v0/x", ""},
        // Only a leading "repo." label counts.
        {"https://xrepo.kivo.com/Content/v0/n", ""},
        {"https://proxy.repo.kivo.com/Content/v0/n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utils::getURIDomain(c.uri), c.domain) << c.uri;
}

TEST(NodeURI, PlatformDomainKeepsThePortAndNeverThrows)
{
    struct Case {
        std::string uri;
        std::string domain;
    };
    // Unlike getURIDomain, this keeps the port. It returns empty for an empty or out-of-range
    // port, and also for text that is no URI.
    const std::vector<Case> cases = {
        {"https://repo.eu.localhost:8443/Content/v0/n", "eu.localhost:8443"},
        {"https://repo.kivo.com/Content/v0/n", "kivo.com"},
        {"https://repo.evil.localhost%3A9%2F.eu.localhost:8443/Content/v0/n", ""},
        {"https://repo.kivo.com:/Content/v0/n", ""},
        {"https://repo.kivo.com:99999/Content/v0/n", ""},
        {"https://proxy.kivo.com:8443/x", ""},
        {"not a uri", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utils::getURIPlatformDomain(c.uri), c.domain) << c.uri;
}

// The one domain check: node addresses, launch options, the single-instance call and kivo all use it.
TEST(NodeURI, ValidDomain)
{
    // Each label holds 1 to 63 letters, digits or inner hyphens, and an optional port follows a
    // single colon. A label of 63 a's is the longest that passes.
    for (const std::string& good :
         std::vector<std::string>{"kivocloud.example", "stage.kivocloud.example", "a", "localhost", "localhost:1",
                                  "eu.localhost:65535", "x-1.Y-2.z", "a-b.c0.example", "xn--bcher-kva.example",
                                  "127.0.0.1:8443", std::string(63, 'a') + ".example"})
        EXPECT_TRUE(utils::isValidDomain(good)) << good;

    struct Bad {
        std::string domain;
        utils::DomainFault fault;
    };
    using utils::DomainFault;
    // Empty text is checked first, then the host part, then the port, so :80 is NotAHostName while
    // a:1:2 is BadPort. A port must be 1 to 65535 and written without a leading zero.
    const std::vector<Bad> bad = {
        {"", DomainFault::Empty},
        {".", DomainFault::NotAHostName},
        {"a.", DomainFault::NotAHostName},
        {".a", DomainFault::NotAHostName},
        {"a..b", DomainFault::NotAHostName},
        {"-a.example", DomainFault::NotAHostName},
        {"a-.example", DomainFault::NotAHostName},
        {"a_b.c", DomainFault::NotAHostName},
        {"a b.c", DomainFault::NotAHostName},
        {"a/b", DomainFault::NotAHostName},
        {"a\\b", DomainFault::NotAHostName},
        {"a@b", DomainFault::NotAHostName},
        {"user@a.example", DomainFault::NotAHostName},
        {"a.example/path", DomainFault::NotAHostName},
        {"a.example?x", DomainFault::NotAHostName},
        {"a%2Fb", DomainFault::NotAHostName},
        {"k\xc3\xa9.com", DomainFault::NotAHostName},
        {std::string("a\0b", 3), DomainFault::NotAHostName},
        {std::string(64, 'a') + ".com", DomainFault::NotAHostName},
        {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(63, 'd'),
         DomainFault::NotAHostName}, // 255 characters
        {":80", DomainFault::NotAHostName},
        {"a:", DomainFault::BadPort},
        {"a:0", DomainFault::BadPort},
        {"a:08", DomainFault::BadPort},
        {"a:0443", DomainFault::BadPort}, // one spelling per port: one token file per platform
        {"a:65536", DomainFault::BadPort},
        {"a:999999", DomainFault::BadPort},
        {"a:8x", DomainFault::BadPort},
        {"a:1:2", DomainFault::BadPort},
        {"a:-1", DomainFault::BadPort},
    };
    for (const Bad& c : bad) {
        EXPECT_FALSE(utils::isValidDomain(c.domain)) << c.domain;
        EXPECT_EQ(utils::domainFault(c.domain), c.fault) << c.domain;
    }
    EXPECT_EQ(utils::domainFault("eu.localhost:8443"), DomainFault::None);
}

TEST(NodeURI, DomainOfTextThatIsNotAUriThrowsSystemError)
{
    // Each of these is rejected by the URI parser itself: empty text, a missing scheme or host, a
    // bad percent escape, a space in the host, or control bytes.
    for (const std::string bad : {"", "not a uri", "://x", "https://repo.x/%zz", "https://re po.x/", "\x01\x02"}) {
        EXPECT_THROW(utils::getURIDomain(bad), boost::system::system_error) << bad;
        EXPECT_THROW(utils::getURIRootDomain(bad), boost::system::system_error) << bad;
    }
}

TEST(NodeURI, RootDomain)
{
    struct Case {
        std::string host;
        std::string root;
    };
    // getRootDomain keeps the last two dot-separated parts as they stand, without validating them,
    // so empty labels survive: a..b gives .b and a.b. gives b.
    const std::vector<Case> cases = {
        {"a.b.c.d", "c.d"},         {"b.c", "b.c"}, {"host", "host"}, {"", ""},
        {"x.kivo.com", "kivo.com"}, {".c", ".c"},   {"a..b", ".b"},   {"a.b.", "b."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utils::getRootDomain(c.host), c.root) << c.host;

    // haveSameRoot compares the two root domains byte for byte, so a difference in letter case
    // alone makes them differ.
    EXPECT_TRUE(utils::haveSameRoot("eu.kivo.com", "test.us.kivo.com"));
    EXPECT_FALSE(utils::haveSameRoot("eu.kivo.com", "eu.kivo.cn"));
    EXPECT_FALSE(utils::haveSameRoot("eu.KIVO.com", "eu.kivo.com"));
}
