// The path and organization commands on a session model and a scripted interface, against the local platform: no
// window, so they run in the sanitizer tree too.
#include "app/commands/CommandContext.h"
#include "app/commands/ExperimentalCommands.h"
#include "app/commands/UserCommands.h"
#include "helpers/DeploymentConfig.h"
#include "helpers/QVStrings.h"
#include "tests/app/commands/ScriptedUI.h"

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <set>

using namespace commandstest;

namespace {

class SiteCommandsTest : public SessionCommandsTest {
protected:
    void TearDown() override
    {
        // The families are reset before the base teardown, so families set by one test never reach
        // the next.
        Deployment::resetFamiliesForTesting();
        SessionCommandsTest::TearDown();
    }

    // Runs a path command with `path` typed into its prompt; the text it printed.
    std::string runPath(void (*command)(const CommandContext&), const std::string& path)
    {
        // Clearing before the command means the returned text is only this command's output. The
        // done check confirms that the prompt took the scripted path.
        clearConsole();
        ui.answer(path);
        command(context());
        EXPECT_TRUE(ui.done());
        return console();
    }
};

std::vector<std::string> lines(const std::string& text)
{
    // Splits the console text on newlines so listings and scan rows can be checked line by line.
    return QV::split(text, "\n");
}

} // namespace

// mkdir prints YES when it creates the folder and NO when the folder already exists. checkPath
// accepts a quoted path. ls prints "files:" followed by tab-indented document paths only, so the
// new Proofs folder is absent. A set is compared because the listing order is not fixed.
TEST_F(SiteCommandsTest, MkdirTwiceThenLsListsOnlyDocuments)
{
    openSession();
    EXPECT_EQ(runPath(ExperimentalCommands::mkdir, "ACMEREPO000001/Projects/Brochure/Proofs/Round 1"),
              "dir created ? YES");
    EXPECT_EQ(runPath(ExperimentalCommands::mkdir, "ACMEREPO000001/Projects/Brochure/Proofs/Round 1"),
              "dir created ? NO");
    EXPECT_EQ(runPath(ExperimentalCommands::checkPath, "\"ACMEREPO000001/Projects/Brochure/Proofs\""),
              "Path exists ? YES");

    const std::vector<std::string> listed = lines(
        runPath(ExperimentalCommands::ls, "ACMEREPO000001/Projects/Brochure"));
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.front(), "files:");
    const std::set<std::string> files(listed.begin() + 1, listed.end());
    EXPECT_EQ(files, (std::set<std::string>{"\tACMEREPO000001/Projects/Brochure/brochure.pdf",
                                            "\tACMEREPO000001/Projects/Brochure/cover.png",
                                            "\tACMEREPO000001/Projects/Brochure/notes.txt"}));

    EXPECT_EQ(runPath(ExperimentalCommands::rm, "ACMEREPO000001/Projects/Brochure/Proofs/Round 1"), "Removed ? YES");
    EXPECT_EQ(runPath(ExperimentalCommands::checkPath, "ACMEREPO000001/Projects/Brochure/Proofs/Round 1"),
              "Path exists ? NO");
    // Dot parts would let the address climb to another endpoint of the service.
    EXPECT_EQ(runPath(ExperimentalCommands::rm, "ACMEREPO000001/../../LOCK/v1/ACMEREPO000001-notestxt"),
              "Not a valid node path: \"ACMEREPO000001/../../LOCK/v1/ACMEREPO000001-notestxt\"");
}

TEST_F(SiteCommandsTest, AllClustersScanAsksEveryDomainOfThePreProductionFamily)
{
    // eu and us are two domains of the local platform. Alice signs in on both, and the session
    // opens on us, which shares the pre-production family with eu.
    const std::string eu = sCloud->domain("eu");
    const std::string us = sCloud->domain("us");
    Deployment::DomainFamilies families;
    families.production = {"prod-eu.invalid", "prod-us.invalid"};
    families.development = {sCloud->domain()};
    families.preProduction = {us, eu};
    Deployment::setFamiliesForTesting(families);

    signIn(eu, "alice", "eu");
    signIn(us, "alice", "us");
    openSession(us);
    sCloud->clearLog();
    // On "us" the site search goes through; the organization lookup then names one organization without sites.
    sCloud->addOverride(
        {{"domain", "us"}, {"label", "search"}, {"path", "/_kivo/search/nodes/all/_search"}, {"times", 1}});
    const nlohmann::json organizations{
        {"hits",
         {{"total", 2},
          {"hits",
           {{{"_source", {{"kc_id@repo-repositoryID", "ACMEREPO000001"}, {"kc_s@readableName", "Acme Print"}}}},
            {{"_source", {{"kc_id@repo-repositoryID", "INITECHREPO001"}, {"kc_s@readableName", "Initech"}}}}}}}}};
    sCloud->addOverride({{"domain", "us"},
                         {"label", "search"},
                         {"path", "/_kivo/search/nodes/all/_search"},
                         {"times", 1},
                         {"status", 200},
                         {"body", organizations.dump()}});

    clearConsole();
    UserCommands::myOrganizationsOnAllClusters(context());

    std::set<std::string> asked;
    for (const auto& entry : sCloud->requestLog("search"))
        asked.insert(entry.value("domainName", ""));
    EXPECT_EQ(asked, (std::set<std::string>{"eu", "us"}));

    const std::vector<std::string> printed = lines(console());
    ASSERT_GE(printed.size(), 2u);
    EXPECT_EQ(printed[0], "");
    EXPECT_EQ(printed[1], "My Organizations on All Cluster Domains:");
    std::vector<std::string> domains;
    std::set<std::string> rows;
    for (size_t i = 2; i < printed.size(); ++i) {
        // The domain runs from after the leading tab up to the first comma. In "\tus.x, Initech,
        // ...", find(',') gives 5, so substr(1, 4) yields "us.x".
        domains.push_back(printed[i].substr(1, printed[i].find(',') - 1));
        rows.insert(printed[i]);
    }
    // eu sorts before us although the family lists us first.
    ASSERT_EQ(domains.size(), 4u);
    EXPECT_EQ(domains, (std::vector<std::string>{eu, eu, us, us}));
    EXPECT_TRUE(rows.count("\t" + us + ", Initech, INITECHREPO001, []")) << console();
    // The order of a row's sites is not fixed, so Acme's two sites may appear in either order.
    EXPECT_TRUE(rows.count("\t" + us + ", Acme Print, ACMEREPO000001, [orra, vettra]") ||
                rows.count("\t" + us + ", Acme Print, ACMEREPO000001, [vettra, orra]"))
        << console();
    bool globexWithUntypedSite = false;
    for (const std::string& row : rows)
        globexWithUntypedSite |= row.rfind("\t" + eu + ", Globex Packaging, GLOBEXREPO0001, [", 0) == 0 &&
                                 row.find("(null)") != std::string::npos;
    EXPECT_TRUE(globexWithUntypedSite) << console();
}

// The session's own domain belongs to no family: production lists another host, pre-production
// lists eu and us, and development is left empty. Only the "default" domain is searched.
TEST_F(SiteCommandsTest, ScanOutsideEveryFamilyAsksOnlyTheCurrentDomain)
{
    Deployment::DomainFamilies families;
    families.production = {"prod-eu.invalid"};
    families.preProduction = {sCloud->domain("eu"), sCloud->domain("us")};
    Deployment::setFamiliesForTesting(families);
    openSession();
    sCloud->clearLog();
    UserCommands::myOrganizationsOnAllClusters(context());
    std::set<std::string> asked;
    for (const auto& entry : sCloud->requestLog("search"))
        asked.insert(entry.value("domainName", ""));
    EXPECT_EQ(asked, (std::set<std::string>{"default"}));
}

// A request that gets no answer says why and to which host, in the toast and the console.
TEST_F(SiteCommandsTest, RefusedUnresolvedAndUntrustedAreToldApart)
{
    // Each case gives the domain the session opens on, whether the cloud's CA variables stay set,
    // and the exact text expected in both the toast and the console.
    struct Case {
        std::string name;
        std::string domain;
        bool trustTheCloud;
        std::string text;
    };
    const std::string cloud = sCloud->domain();
    // Port 1 on localhost refuses the connection, and the .invalid name never resolves. The third
    // case keeps the real cloud but drops its CA, so only certificate trust fails. Every message
    // names the iam host of the domain.
    const Case cases[] = {
        {"refused port", "localhost:1", true, "Cannot reach iam.localhost:1: connection refused"},
        {"unresolvable host", "kivo-nowhere.invalid", true, "Cannot reach iam.kivo-nowhere.invalid: name not resolved"},
        {"untrusted certificate", cloud, false,
         "Cannot reach iam." + cloud + ": certificate not trusted (set CURL_CA_BUNDLE for a private CA)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These are emplaced only in the untrusted case, with nullopt for CURL_CA_BUNDLE and
        // SSL_CERT_FILE. They live until the end of this loop iteration, so later cases keep the
        // CA.
        std::optional<testsupport::ScopedEnv> noCa;
        std::optional<testsupport::ScopedEnv> noCert;
        if (!c.trustTheCloud) {
            noCa.emplace("CURL_CA_BUNDLE", std::nullopt);
            noCert.emplace("SSL_CERT_FILE", std::nullopt);
        }
        // No token needed: the session as the user has it after choosing that domain.
        openSession(c.domain, false);
        clearConsole();
        UserCommands::organizationsIAM(context());
        EXPECT_TRUE(toasted(c.text)) << console();
        EXPECT_NE(console().find(c.text), std::string::npos) << console();
    }
}

// The session model's token watch and the commands' answers need the application object.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
