/*
 * Exercises Repository against the shared local platform. Each test builds one through the
 * fixture, with a token issued for "alice", and counts what reaches its report function. The tests
 * check four things: the ID is answered without any request, and node, company code and readable
 * name are fetched on first use and then kept. A failed search is reported once and retried at the
 * next access. A failed organization call still resolves but leaves the readable name empty. An
 * unknown ID stays invalid with every field empty.
 */
#include "app/Repository.h"

#include "cloudapi/Factory.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SharedCloud.h"

#include <gtest/gtest.h>

#include <vector>

// A repository resolved against the local platform; failures reach its report function.
class RepositoryTest : public ::testing::Test {
protected:
    testsupport::NoCaEnvironment noCa;
    devcloud::DevcloudLauncher& cloud = testsupport::sharedCloud();
    testsupport::ScopedEnv ca{"CURL_CA_BUNDLE", cloud.caBundle()};
    std::vector<std::string> messages;

    // One platform serves all tests of the program, so its state is reset before each test.
    void SetUp() override { cloud.resetState(); }

    Repository repository(const std::string& repoID)
    {
        // Every reported text is appended to `messages`, so a test can tell how many failures were
        // reported.
        return Repository(std::make_shared<KivoCloudAPI::Factory>(cloud.domain(), cloud.issueToken("alice")), repoID,
                          {}, [this](const std::string& text) { messages.push_back(text); });
    }
};

TEST_F(RepositoryTest, ResolvedOnceOnFirstUse)
{
    Repository acme = repository("ACMEREPO000001");
    // The log is cleared after construction, so only requests made by the accessors below are
    // seen.
    cloud.clearLog();
    EXPECT_EQ(acme.repoID(), "ACMEREPO000001");
    EXPECT_TRUE(cloud.requestLog().empty()) << "the ID needs no request";
    EXPECT_EQ(acme.nodeID(), "ACMEREPO000001-root");
    EXPECT_EQ(acme.companyCode(), "ACME");
    EXPECT_EQ(acme.readableName(), "Acme Print");

    cloud.clearLog();
    EXPECT_TRUE(acme.isValid());
    EXPECT_EQ(acme.readableName(), "Acme Print");
    EXPECT_TRUE(cloud.requestLog().empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(RepositoryTest, ResolutionIsRetriedWhileUnresolved)
{
    Repository globex = repository("GLOBEXREPO0001");
    // With `times` 1 only the first search gets the 500 and "index down"; the retry at the next
    // access reaches the real index.
    cloud.addOverride({{"label", "search"},
                       {"path", "/_kivo/search/nodes/repo/GLOBEXREPO0001/_search"},
                       {"status", 500},
                       {"body", "index down"},
                       {"times", 1}});
    EXPECT_FALSE(globex.isValid());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("index down"), std::string::npos) << messages[0];
    // This access resolves the repository again; `messages` staying at one shows the successful
    // retry reports nothing.
    EXPECT_EQ(globex.nodeID(), "GLOBEXREPO0001-root");
    EXPECT_TRUE(globex.isValid());
    EXPECT_EQ(globex.readableName(), "Globex Packaging");
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(RepositoryTest, OrganizationFailureStillResolvesWithoutReadableName)
{
    Repository acme = repository("ACMEREPO000001");
    // A "/" prefix matches any path on the iam host, so the first identity request fails once.
    cloud.addOverride({{"label", "iam"}, {"path", "/"}, {"match", "prefix"}, {"status", 500}, {"times", 1}});
    EXPECT_TRUE(acme.isValid());
    EXPECT_EQ(acme.companyCode(), "ACME");
    EXPECT_EQ(acme.readableName(), "");
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(RepositoryTest, UnknownRepositoryStaysInvalid)
{
    // The platform knows no such repository, so every accessor below gives an empty string.
    Repository none = repository("NONEREPO000001");
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(none.nodeID(), "");
    EXPECT_EQ(none.companyCode(), "");
    EXPECT_EQ(none.readableName(), "");
}
