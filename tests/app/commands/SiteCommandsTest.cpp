#include "app/commands/CommandContext.h"
#include "app/commands/ExperimentalCommands.h"
#include "app/commands/ExperimentalMenu.h"
#include "app/commands/UserCommands.h"
#include "helpers/DeploymentConfig.h"
#include "helpers/QVStrings.h"
#include "tests/app/support/WindowTest.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <set>

using namespace guitest;

namespace {

class SiteCommandsTest : public apptest::WindowTest {
protected:
    void TearDown() override
    {
        Deployment::resetFamiliesForTesting();
        WindowTest::TearDown();
    }

    // Runs a path command with `path` typed into its prompt; the text it printed.
    std::string runPath(void (*command)(const CommandContext&), const std::string& path)
    {
        clearConsole();
        ModalDriver driver;
        driver.then(acceptText(path));
        command(context());
        EXPECT_TRUE(driver.done());
        return console();
    }
};

std::vector<std::string> lines(const std::string& text)
{
    return QV::split(text, "\n");
}

} // namespace

TEST_F(SiteCommandsTest, MkdirTwiceThenLsListsOnlyDocuments)
{
    openSignedInWindow();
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
    const std::string eu = apptest::cloud().domain("eu");
    const std::string us = apptest::cloud().domain("us");
    Deployment::DomainFamilies families;
    families.production = {"prod-eu.invalid", "prod-us.invalid"};
    families.development = {apptest::cloud().domain()};
    families.preProduction = {us, eu};
    Deployment::setFamiliesForTesting(families);

    signIn("alice", eu, "eu");
    signIn("alice", us, "us");
    openSignedInWindow(us);
    apptest::cloud().clearLog();
    // On "us" the site search goes through; the organization lookup then names one organization without sites.
    apptest::cloud().addOverride(
        {{"domain", "us"}, {"label", "search"}, {"path", "/_kivo/search/nodes/all/_search"}, {"times", 1}});
    const nlohmann::json organizations{
        {"hits",
         {{"total", 2},
          {"hits",
           {{{"_source", {{"kc_id@repo-repositoryID", "ACMEREPO000001"}, {"kc_s@readableName", "Acme Print"}}}},
            {{"_source", {{"kc_id@repo-repositoryID", "INITECHREPO001"}, {"kc_s@readableName", "Initech"}}}}}}}}};
    apptest::cloud().addOverride({{"domain", "us"},
                                  {"label", "search"},
                                  {"path", "/_kivo/search/nodes/all/_search"},
                                  {"times", 1},
                                  {"status", 200},
                                  {"body", organizations.dump()}});

    clearConsole();
    UserCommands::myOrganizationsOnAllClusters(context());

    std::set<std::string> asked;
    for (const auto& entry : apptest::cloud().requestLog("search"))
        asked.insert(entry.value("domainName", ""));
    EXPECT_EQ(asked, (std::set<std::string>{"eu", "us"}));

    const std::vector<std::string> printed = lines(console());
    ASSERT_GE(printed.size(), 2u);
    EXPECT_EQ(printed[0], "");
    EXPECT_EQ(printed[1], "My Organizations on All Cluster Domains:");
    std::vector<std::string> domains;
    std::set<std::string> rows;
    for (size_t i = 2; i < printed.size(); ++i) {
        domains.push_back(printed[i].substr(1, printed[i].find(',') - 1));
        rows.insert(printed[i]);
    }
    // eu sorts before us although the family lists us first.
    ASSERT_EQ(domains.size(), 4u);
    EXPECT_EQ(domains, (std::vector<std::string>{eu, eu, us, us}));
    EXPECT_TRUE(rows.count("\t" + us + ", Initech, INITECHREPO001, []")) << console();
    EXPECT_TRUE(rows.count("\t" + us + ", Acme Print, ACMEREPO000001, [orra, vettra]") ||
                rows.count("\t" + us + ", Acme Print, ACMEREPO000001, [vettra, orra]"))
        << console();
    bool globexWithUntypedSite = false;
    for (const std::string& row : rows)
        globexWithUntypedSite |= row.rfind("\t" + eu + ", Globex Packaging, GLOBEXREPO0001, [", 0) == 0 &&
                                 row.find("(null)") != std::string::npos;
    EXPECT_TRUE(globexWithUntypedSite) << console();
}

TEST_F(SiteCommandsTest, ScanOutsideEveryFamilyAsksOnlyTheCurrentDomain)
{
    Deployment::DomainFamilies families;
    families.production = {"prod-eu.invalid"};
    families.preProduction = {apptest::cloud().domain("eu"), apptest::cloud().domain("us")};
    Deployment::setFamiliesForTesting(families);
    openSignedInWindow();
    apptest::cloud().clearLog();
    UserCommands::myOrganizationsOnAllClusters(context());
    std::set<std::string> asked;
    for (const auto& entry : apptest::cloud().requestLog("search"))
        asked.insert(entry.value("domainName", ""));
    EXPECT_EQ(asked, (std::set<std::string>{"default"}));
}

TEST_F(SiteCommandsTest, CloudConfigureKeepsOneDialogForTheProgramsLife)
{
    openSignedInWindow();
    auto dialogs = [] {
        int n = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            n += widget->objectName() == "cloudConfigureDialog";
        return n;
    };
    ExperimentalMenu::cloudConfigure(context(), window.get());
    ExperimentalMenu::cloudConfigure(context(), window.get());
    EXPECT_EQ(dialogs(), 1);
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "cloudConfigureDialog") {
            EXPECT_TRUE(widget->isVisible());
            widget->hide();
        }
}
