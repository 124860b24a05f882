// The stored token goes only to the deployment's domains: kivo refuses any other before a request leaves.
#include "tests/cli/KivoTestFixture.h"

#include "helpers/QVStrings.h"
#include "sso/TokenStorage.h"
#include "tests/support/LoopbackServer.h"

#include <sys/stat.h>

using testsupport::LoopbackServer;

namespace {

// A second HTTPS server on loopback stands in for a foreign platform. Both CAs are trusted and it answers every
// path, so a request that did leave for it would arrive and succeed.
class KivoKnownDomainTest : public KivoTest {
protected:
    void SetUp() override
    {
        KivoTest::SetUp();
        mForeign = std::make_unique<LoopbackServer>(LoopbackServer::Scheme::Https,
                                                    std::vector<std::string>{"proxy.localhost", "iam.localhost",
                                                                             "search.localhost",
                                                                             "proxy.evil.localhost"});
        mForeign->setResponse("*", "/session/current/info",
                              {200, {{"Content-Type", "application/json"}}, R"({"userInfo":{}})"});
        const std::string bothCAs = mData->file("both-ca.pem");
        ASSERT_TRUE(QV::writeFileAtomic(
            bothCAs, QV::readFileContent(cloud().caBundle()) + "\n" + QV::readFileContent(mForeign->caPath()), 0644));
        mEnv["CURL_CA_BUNDLE"] = bothCAs;
        mForeignDomain = "localhost:" + std::to_string(mForeign->port());
    }

    // Requests the local platform saw, its control calls left out.
    static size_t platformRequests()
    {
        size_t count = 0;
        for (const auto& entry : cloud().requestLog())
            count += entry.value("label", "") != "control";
        return count;
    }

    std::unique_ptr<LoopbackServer> mForeign;
    std::string mForeignDomain;
};

} // namespace

TEST_F(KivoKnownDomainTest, CommandsThatSendTheTokenRefuseAnUnknownDomainAndSendNothing)
{
    const std::string token = issue();
    ASSERT_TRUE(SSO::TokenStorage(domain()).SetToken(token));
    const std::string foreignToken = issue("bob");
    ASSERT_TRUE(SSO::TokenStorage(mForeignDomain).SetToken(foreignToken));
    const std::string file = SSO::TokenStorage::FilePathForDomain(mForeignDomain);
    const std::string before = QV::readFileContent(file);

    const int port = std::stoi(domain().substr(domain().rfind(':') + 1));
    const std::vector<std::string> domains = {
        mForeignDomain, // another platform on this machine
        "evil.localhost:" + std::to_string(mForeign->port()), // a look-alike on the foreign server
        "evil." + domain(), // an unlisted sub-domain of the platform's own host
        "127.0.0.1:" + std::to_string(port), // the platform's own server under another name
    };
    const std::vector<std::vector<std::string>> commands = {
        {"status"},
        {"status", "--json"},
        {"sessions"},
        {"logout"},
        {"logout", "--all"},
        {"api", "proxy", "/session/current/info"},
        {"api", "-X", "POST", "-d", "{}", "iam", "/rest/iam/getCurrentUserInfo"},
        {"login", "--timeout", "5"},
        {"watch"}, // asks for the session of every new token
    };
    cloud().clearLog();
    for (const auto& foreign : domains) {
        for (const auto& command : commands) {
            std::vector<std::string> args{"--domain", foreign};
            args.insert(args.end(), command.begin(), command.end());
            SCOPED_TRACE(joined(args));
            // A kivoSSO started by mistake would fail at once and say so.
            const auto r = kivo(args, {{"KIVO_SSO_APP", "/bin/false"}});
            EXPECT_EQ(r.exitCode, 2) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "kivo: refused: \"" + foreign +
                                 "\" is not a domain of this deployment, and the token goes to no other; nothing was "
                                 "sent (kivoSSO's domain list and the deployment configuration name the domains)\n");
        }
    }
    EXPECT_EQ(mForeign->requestCount(), 0u);
    EXPECT_EQ(platformRequests(), 0u);
    EXPECT_EQ(QV::readFileContent(file), before) << "logout removed nothing";

    // doctor looks at the machine, but fails the domain and contacts nothing.
    const auto doctor = kivo({"--domain", mForeignDomain, "doctor", "--json"});
    EXPECT_EQ(doctor.exitCode, 1);
    const auto doc = document(doctor.out);
    EXPECT_EQ(doc["worst"], "fail");
    bool sawDomain = false;
    for (const auto& check : doc["checks"]) {
        const std::string name = check["name"];
        EXPECT_EQ(name.find("host "), std::string::npos) << name;
        EXPECT_NE(name, "session");
        if (name == "domain") {
            sawDomain = true;
            EXPECT_EQ(check["result"], "fail");
        }
    }
    EXPECT_TRUE(sawDomain) << doctor.out;
    EXPECT_NE(doctor.err.find("kivo: refused: \"" + mForeignDomain + "\""), std::string::npos) << doctor.err;
    EXPECT_EQ(mForeign->requestCount(), 0u);
    EXPECT_EQ(platformRequests(), 0u);

    // Case makes no other domain: kivoSSO keeps its domains in lower case, and kivo does the same.
    const auto upper = kivo({"--domain", QV::toUpper(domain()), "status", "--json"});
    EXPECT_EQ(upper.exitCode, 0) << upper.err;
    EXPECT_EQ(document(upper.out)["domain"], domain());
}

// Domains that end in an identity provider's suffix share its token file; one that is merely such a sub-domain,
// known to neither the deployment nor the list, does not get to read it.
TEST_F(KivoKnownDomainTest, AnUnknownDomainReadsNoTokenFile)
{
    const std::string token = issue();
    ASSERT_TRUE(SSO::TokenStorage("kivocloud.example").SetToken(token));
    ASSERT_EQ(SSO::TokenStorage::FilePathForDomain("evil.kivocloud.example"),
              SSO::TokenStorage::FilePathForDomain("kivocloud.example"));
    ASSERT_TRUE(SSO::TokenStorage(mForeignDomain).SetToken(issue("bob")));

    for (const std::string& foreign : {std::string("evil.kivocloud.example"), mForeignDomain}) {
        SCOPED_TRACE(foreign);
        const auto r = kivo({"--domain", foreign, "token"});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("kivo: refused: \"" + foreign + "\""), std::string::npos) << r.err;
    }
    const auto known = kivo({"--domain", "kivocloud.example", "token"});
    EXPECT_EQ(known.exitCode, 0) << known.err;
    EXPECT_EQ(known.out, token + "\n");
}

// The list the rule reads is the window's: a domain the user added to kivoSSO's list, or one the deployment
// configuration names, gets the token like the built-in ones.
TEST_F(KivoKnownDomainTest, ADomainOfTheAppsListOrTheDeploymentConfigurationGetsTheToken)
{
    const std::string token = issue();
    ASSERT_TRUE(SSO::TokenStorage(mForeignDomain).SetToken(token));
    const std::vector<std::string> args{"--domain", mForeignDomain, "api", "proxy", "/session/current/info"};
    ASSERT_EQ(kivo(args).exitCode, 2);

    writePrefs({{"domain", domain()}, {"domainList", {domain(), mForeignDomain}}});
    const auto listed = kivo(args);
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    ASSERT_EQ(mForeign->requestCount(), 1u);
    EXPECT_EQ(mForeign->lastRequest().header("KivoCloud-Token"), token);
    EXPECT_EQ(mForeign->lastRequest().header("Host"), "proxy." + mForeignDomain);

    // Preferences that other users may change are not read, so they cannot add a domain either.
    ASSERT_EQ(::chmod((mData->path() + "/Kivo").c_str(), 0777), 0);
    EXPECT_EQ(kivo(args).exitCode, 2);
    ASSERT_EQ(::chmod((mData->path() + "/Kivo").c_str(), 0700), 0);
    std::filesystem::remove(prefsPath());
    EXPECT_EQ(kivo(args).exitCode, 2);

    auto deployment = cloud().deploymentOverride();
    deployment["domains"] = {domain(), mForeignDomain};
    ASSERT_TRUE(QV::writeFileAtomic(mEnv["KIVO_DEPLOYMENT_OVERRIDE"], deployment.dump(), 0644));
    mForeign->clearRequests();
    const auto configured = kivo(args);
    EXPECT_EQ(configured.exitCode, 0) << configured.err;
    EXPECT_EQ(mForeign->requestCount(), 1u);
}
