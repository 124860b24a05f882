/*
 * Tests the layered deployment configuration. Files found through the XDG config variables rank
 * from lowest to highest, and each key in a higher file replaces the whole value below it.
 * Compiled-in values fill whatever no file sets. A fixture points the variables at three temporary
 * folders. The tests then write, break, restrict or remove files, and check the resolved values,
 * the file list, and the single message reported for a bad file.
 */
#include "helpers/DeploymentConfig.h"

#include "helpers/QVFiles.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// Two system folders and a user folder, each with its own "kivoSSO/deployment.json".
class DeploymentLayers : public ::testing::Test {
protected:
    // Members initialise in declaration order, so root must come first: the three folder paths are
    // built from it.
    TempDir root;
    const std::string first = root.file("etc-first");
    const std::string second = root.file("etc-second");
    const std::string home = root.file("home-config");
    // A relative entry sits between the two absolute ones; the expected file list leaves it out.
    ScopedEnv dirs{"XDG_CONFIG_DIRS", first + ":relative/ignored:" + second};
    ScopedEnv user{"XDG_CONFIG_HOME", home};
    // Both start as std::nullopt; TheTestHookFileIsTheTopLayer sets the hook to a file path to add
    // a top layer.
    ScopedEnv hook{"KIVO_DEPLOYMENT_OVERRIDE", std::nullopt};
    ScopedEnv feed{"KIVO_UPDATE_FEED_URL", std::nullopt};

    static std::string fileIn(const std::string& folder) { return folder + "/kivoSSO/deployment.json"; }

    static void write(const std::string& folder, const std::string& text)
    {
        ASSERT_TRUE(QV::mkdir(folder + "/kivoSSO"));
        ASSERT_TRUE(QV::writeFileAtomic(fileIn(folder), text));
    }
};

TEST_F(DeploymentLayers, LaterLayersReplaceWholeKeysAndTheCompiledInSetFillsTheRest)
{
    // Listed lowest rank first: second, then first, then the user's folder. The last file in the
    // list wins.
    EXPECT_EQ(Deployment::configurationFiles(), std::vector<std::string>({fileIn(second), fileIn(first), fileIn(home)}))
        << "the first listed system folder outranks the later ones; the user's folder outranks them all";
    const std::string builtInStart = Deployment::startPage();
    const auto builtInDomains = Deployment::builtInDomains();

    write(second, R"({"domains": ["low.localhost", "other.localhost"], "startPage": "https://second/",
                      "updateFeedURL": "https://feed.second/x",
                      "identityProviders": [{"domainSuffix": "localhost", "host": "idp.localhost"}]})");
    write(first, R"({"startPage": "https://first/", "families": {"development": ["a.localhost", "b.localhost"]}})");
    write(home, R"({"startPage": "https://home/", "cookieTestPage": "https://home/cookies"})");

    EXPECT_EQ(Deployment::builtInDomains(), std::vector<std::string>({"low.localhost", "other.localhost"}));
    EXPECT_EQ(Deployment::defaultDomain(), "low.localhost");
    EXPECT_EQ(Deployment::startPage(), "https://home/");
    EXPECT_EQ(Deployment::cookieTestPage(), "https://home/cookies");
    EXPECT_EQ(Deployment::updateFeedURL(), "https://feed.second/x/");
    EXPECT_EQ(Deployment::identityProviderForDomain("low.localhost"), "idp.localhost");
    EXPECT_EQ(Deployment::identityProviderForDomain("kivocloud.example"), "") << "the table is replaced whole";
    EXPECT_EQ(Deployment::developmentInvalidTokenURL(), "https://proxy.low.localhost/session/current/info");
    const auto families = Deployment::domainFamilies();
    EXPECT_EQ(families.development, std::vector<std::string>({"a.localhost", "b.localhost"}));
    EXPECT_TRUE(families.production.empty()) << "a families key replaces all three families";
    EXPECT_EQ(Deployment::scanDomainsFor("b.localhost"), families.development);
    // No layer sets this key, so the compiled-in value shows through.
    EXPECT_EQ(Deployment::vedeSampleSite(), "https://vede-samples.kivocloud.example/index.html");
    EXPECT_TRUE(Deployment::configurationProblems().empty());

    // Files are read again once they change or go away.
    std::filesystem::remove(fileIn(home));
    // Each removal drops one layer, and the next lower value takes over with no explicit reload.
    EXPECT_EQ(Deployment::startPage(), "https://first/");
    std::filesystem::remove(fileIn(first));
    EXPECT_EQ(Deployment::startPage(), "https://second/");
    EXPECT_EQ(Deployment::domainFamilies().development, Deployment::builtInDomainFamilies().development);
    std::filesystem::remove(fileIn(second));
    EXPECT_EQ(Deployment::startPage(), builtInStart);
    EXPECT_EQ(Deployment::builtInDomains(), builtInDomains);
    // With every file gone, the compiled-in provider table is back and this domain maps again.
    EXPECT_EQ(Deployment::identityProviderForDomain("kivocloud.example"), "login.kivoid.example");
}

TEST_F(DeploymentLayers, TheTestHookFileIsTheTopLayer)
{
    write(home, R"({"startPage": "https://home/"})");
    ASSERT_TRUE(QV::writeFileAtomic(root.file("hook.json"), R"({"startPage": "https://hook/"})"));
    ScopedEnv hookFile{"KIVO_DEPLOYMENT_OVERRIDE", root.file("hook.json")};
    EXPECT_EQ(Deployment::configurationFiles().back(), root.file("hook.json"));
    EXPECT_EQ(Deployment::startPage(), "https://hook/");
}

TEST_F(DeploymentLayers, ABrokenOrForeignFileIsSkippedWithOneMessageNamingFileAndKey)
{
    struct Case {
        const char* what;
        std::string content; // empty: a folder stands where the file should be
        // The fragment that the single reported problem must contain.
        std::string mentions;
        unsigned fileMode = 0; // 0: as written (private)
        unsigned folderMode = 0;
        bool otherOwner = false; // the file belongs to another user (needs root to arrange)
    };
    const std::string good = R"({"startPage": "https://home/"})";
    const std::vector<Case> cases = {
        {"not JSON", R"({"startPage": "https://home/",)", "is not valid JSON"},
        {"not an object", R"(["https://home/"])", "must hold a JSON object"},
        {"string key", R"({"startPage": "https://home/", "cookieTestPage": 7})",
         "key \"cookieTestPage\" must be a string"},
        {"domain list", R"({"startPage": "https://home/", "domains": []})", "key \"domains\" must be a non-empty list"},
        {"domain entries", R"({"domains": ["a.localhost", null]})", "key \"domains\""},
        {"provider row", R"({"identityProviders": [{"domainSuffix": "localhost"}]})", "key \"identityProviders\""},
        {"family member", R"({"families": {"production": ["a.localhost"], "development": "b"}})",
         "key \"families.development\""},
        {"family name", R"({"families": {"producton": ["a.localhost"]}})", "key \"families.producton\""},
        {"unreadable", "", "cannot be read"},
        {"nested too deep", std::string(600, '[') + std::string(600, ']'), "nests deeper than 512 levels"},
        // Files that others control: their domains and sign-in hosts would be this user's.
        {"file writable by others", good, "is writable by other users", 0646},
        {"file writable by its group", good, "is writable by other users", 0664},
        {"folder writable by others", good, "its folder is writable by other users", 0, 0777},
        {"folder writable by its group", good, "its folder is writable by other users", 0, 0770},
        {"file of another user", good, "is owned by another user", 0, 0, true},
    };
    // This first layer stays valid in every case, so each broken home file must fall back to its
    // startPage and domains.
    write(first, R"({"startPage": "https://first/", "domains": ["first.localhost"]})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // chown to another owner needs root; otherwise the case is skipped with a note on standard
        // output.
        if (c.otherOwner && ::geteuid() != 0) {
            std::cout << "not root: the file of another user is left out\n";
            continue;
        }
        // Cleared each round, so a folder or permissions left by the previous case cannot carry
        // over.
        std::filesystem::remove_all(home);
        if (c.content.empty())
            ASSERT_TRUE(QV::mkdir(fileIn(home)));
        else
            write(home, c.content);
        if (c.fileMode) {
            ASSERT_EQ(::chmod(fileIn(home).c_str(), c.fileMode), 0);
        }
        if (c.folderMode) {
            ASSERT_EQ(::chmod((home + "/kivoSSO").c_str(), c.folderMode), 0);
        }
        if (c.otherOwner) {
            // Given a uid other than root's, the one running here, so the file belongs to another
            // user.
            ASSERT_EQ(::chown(fileIn(home).c_str(), 65534, 65534), 0);
        }

        ::testing::internal::CaptureStderr();
        // Stderr is captured across both lookups that read the home layer, and must end up holding
        // the problem line only once.
        EXPECT_EQ(Deployment::startPage(), "https://first/") << "the next layer down holds";
        EXPECT_EQ(Deployment::builtInDomains(), std::vector<std::string>{"first.localhost"});
        const std::string printed = ::testing::internal::GetCapturedStderr();

        const auto problems = Deployment::configurationProblems();
        // Exactly one problem: the valid first layer adds none.
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find(fileIn(home)), std::string::npos) << problems[0];
        EXPECT_NE(problems[0].find(c.mentions), std::string::npos) << problems[0];
        EXPECT_NE(problems[0].find("the file is skipped"), std::string::npos) << problems[0];
        EXPECT_EQ(printed, problems[0] + "\n") << "said once, on standard error";
    }
}

TEST_F(DeploymentLayers, AnUnknownKeyIsReportedAndTheRestOfTheFileHolds)
{
    // "startpage" differs from startPage only in case, so it is reported as unknown, while
    // webFontTestPage from the same file still applies.
    write(home, R"({"startpage": "https://typo/", "webFontTestPage": "https://home/fonts"})");
    EXPECT_EQ(Deployment::webFontTestPage(), "https://home/fonts");
    const auto problems = Deployment::configurationProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("unknown key \"startpage\""), std::string::npos) << problems[0];
}

TEST(DeploymentDefaults, WithoutTheXdgVariablesTheStandardFoldersAreUsed)
{
    TempDir home;
    // HOME points at a temporary folder, so the expected user path can be built from it.
    ScopedEnv homeVar{"HOME", home.path()};
    ScopedEnv dirs{"XDG_CONFIG_DIRS", std::nullopt};
    ScopedEnv user{"XDG_CONFIG_HOME", "relative/config"};
    ScopedEnv hook{"KIVO_DEPLOYMENT_OVERRIDE", std::nullopt};
    // With XDG_CONFIG_DIRS unset the system layer is /etc/xdg. A relative XDG_CONFIG_HOME is
    // passed over for $HOME/.config.
    EXPECT_EQ(Deployment::configurationFiles(),
              std::vector<std::string>(
                  {"/etc/xdg/kivoSSO/deployment.json", home.file(".config/kivoSSO/deployment.json")}));
}

} // namespace
