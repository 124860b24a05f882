/*
 * Checks that KnownDomains::isKnown accepts a domain only when it equals, byte for byte, an entry
 * of the given list, the current domain or a member of the production, development or
 * pre-production family set through Deployment.
 */
#include "helpers/KnownDomains.h"
#include "helpers/DeploymentConfig.h"

#include <gtest/gtest.h>

namespace {

class KnownDomainsTest : public ::testing::Test {
protected:
    // The families are set for the whole process by setFamiliesForTesting, so each test resets
    // them here and later tests never see this test's families.
    void TearDown() override { Deployment::resetFamiliesForTesting(); }
};

} // namespace

TEST_F(KnownDomainsTest, OnlyListedCurrentAndFamilyDomainsGetATokenByteForByte)
{
    Deployment::DomainFamilies families;
    families.production = {"kivocloud.example"};
    families.development = {"cur.kivodev.example"};
    families.preProduction = {"stage.kivocloud.example"};
    Deployment::setFamiliesForTesting(families);
    const std::vector<std::string> list = {"eu.localhost:8443", "added.example"};
    const std::string current = "current.localhost:9443";

    struct Case {
        std::string domain;
        bool known;
    };
    const Case cases[] = {
        {"eu.localhost:8443", true},
        {"added.example", true},
        {"current.localhost:9443", true},
        {"kivocloud.example", true},
        {"cur.kivodev.example", true},
        {"stage.kivocloud.example", true},
        // Look-alikes, other ports, other spellings and sub-domains are other hosts.
        {"evilkivocloud.example", false},
        {"x.kivocloud.example", false},
        {"eu.localhost", false},
        {"eu.localhost:8444", false},
        {"EU.localhost:8443", false},
        {"kivocloud.example.", false},
        {"evil.example/.kivocloud.example", false},
        {"", false},
    };
    // Port, letter case and a trailing dot all take part in the comparison, so neither
    // eu.localhost nor EU.localhost:8443 matches eu.localhost:8443.
    for (const Case& c : cases)
        EXPECT_EQ(KnownDomains::isKnown(c.domain, list, current), c.known) << c.domain;

    // A current domain that is no host name is known to nobody.
    EXPECT_FALSE(KnownDomains::isKnown("a/b", {"a/b"}, "a/b"));
}
