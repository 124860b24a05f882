/*
 * Checks the pure text and path helpers behind the app's commands, each with direct input and
 * output and no window or cloud. The helpers cover: finding a site path in a URL, naming copies,
 * deciding whether a remote name or upload path stays inside its folder, formatting JSON error
 * answers, building the About box notices and build line, and listing the cluster scan results.
 */
#include "app/commands/AboutBox.h"
#include "app/commands/AssetBrowser.h"
#include "app/commands/AssetCommands.h"
#include "app/commands/CloudAppsCommands.h"
#include "app/commands/ClusterScan.h"
#include "app/commands/CommandSupport.h"
#include "app/commands/NodeUpload.h"
#include "helpers/QVFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

TEST(AssetBrowserSitePath, TakenBetweenTheTwoMarkers)
{
    // `sitePathOf` takes the text from "/sites/" up to the first "/appconnector/" after it. If
    // either marker is missing, or they come in the wrong order, the result is "". In the second
    // case the "/appconnector/" in the query comes later and does not count.
    EXPECT_EQ(AssetBrowser::sitePathOf("https://orra.d/sites/ABC/appconnector/save"), "/sites/ABC");
    EXPECT_EQ(AssetBrowser::sitePathOf("https://orra.d/sites/A/B/appconnector/x?y=/appconnector/"), "/sites/A/B");
    EXPECT_EQ(AssetBrowser::sitePathOf("https://orra.d/appconnector/save"), "");
    EXPECT_EQ(AssetBrowser::sitePathOf("https://orra.d/sites/ABC/other"), "");
    EXPECT_EQ(AssetBrowser::sitePathOf("https://orra.d/appconnector/x/sites/ABC"), "");
    // `browserURL` puts "orra." before the domain. An empty site path leaves out the sites part
    // altogether.
    EXPECT_EQ(AssetBrowser::browserURL("d.example", "/sites/S"), "https://orra.d.example/sites/S/appconnector/save");
    EXPECT_EQ(AssetBrowser::browserURL("d.example", ""), "https://orra.d.example/appconnector/save");
}

TEST(AssetCommandsCopyName, InsertsBeforeTheExtension)
{
    EXPECT_EQ(AssetCommands::copyName("a.pdf"), "a_copy.pdf");
    // The copy suffix goes before the last dot only. A name without a dot gets the suffix at its
    // end.
    EXPECT_EQ(AssetCommands::copyName("archive.tar.gz"), "archive.tar_copy.gz");
    EXPECT_EQ(AssetCommands::copyName("README"), "README_copy");
}

TEST(RemoteNames, DotSegmentsAndEmptyPartsAreRefused)
{
    struct Case {
        const char* name;
        bool contained;
    };
    // A dot segment counts only when it is a whole segment, so "..x" passes. Percent-encoded dots
    // are decoded once before the check: "%2E%2E" is refused, while the double-encoded
    // "%252E%252E" decodes to "%2E%2E" and passes. Leading slashes and empty segments are refused.
    const Case cases[] = {
        {"folder", true},     {"a/b", true},         {"my file.txt", true}, {"..x", true},
        {"", false},          {"..", false},         {".", false},          {"a/../b", false},
        {"../escape", false}, {"a/..", false},       {"/abs", false},       {"a//b", false},
        {"%2E%2E", false},    {"a/%2e%2e/b", false}, {"%2e", false},        {"%252E%252E", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Commands::isContainedRemoteName(c.name), c.contained) << c.name;
}

TEST(FolderUpload, RelativePathsStayBelowTheChosenFolder)
{
    // A trailing slash on the chosen folder makes no difference. The result is nullopt when the
    // path leaves the folder (plainly or through encoded "..") or names the folder itself.
    EXPECT_EQ(NodeUpload::containedRelativePath("/home/u", "/home/u/top/a.txt"),
              std::optional<std::string>("top/a.txt"));
    EXPECT_EQ(NodeUpload::containedRelativePath("/home/u/", "/home/u/top/sub/b.txt"),
              std::optional<std::string>("top/sub/b.txt"));
    EXPECT_EQ(NodeUpload::containedRelativePath("/home/u", "/home/other/a.txt"), std::nullopt);
    EXPECT_EQ(NodeUpload::containedRelativePath("/home/u", "/home/u/top/../../x"), std::nullopt);
    EXPECT_EQ(NodeUpload::containedRelativePath("/home/u", "/home/u/top/%2E%2E/x"), std::nullopt);
    EXPECT_EQ(NodeUpload::containedRelativePath("/home/u", "/home/u"), std::nullopt);
}

TEST(HopFailure, JsonAnswersAreIndentedByFourBlanks)
{
    // A JSON answer is printed again with keys in alphabetical order and four-blank indentation.
    // Text that is not JSON, and empty text, come back unchanged.
    EXPECT_EQ(CloudAppsCommands::answerText(R"({"error":"unauthorized","code":401})"),
              "{\n    \"code\": 401,\n    \"error\": \"unauthorized\"\n}");
    EXPECT_EQ(CloudAppsCommands::answerText("<html>nope</html>"), "<html>nope</html>");
    EXPECT_EQ(CloudAppsCommands::answerText(""), "");
}

TEST(AboutNotices, MissingFilesLeaveOnlyTheBanner)
{
    testsupport::TempDir folder;
    // `noticeText` joins the contents of TextInSoftware.txt, this banner and the contents of
    // dependencies.txt, in that order. A missing file adds nothing.
    const std::string banner = "\n\nDependencies\n=============================================\n";
    EXPECT_EQ(AboutBox::noticeText(folder.path()), banner);

    ASSERT_TRUE(QV::writeFileAtomic(folder.file("TextInSoftware.txt"), "About text"));
    EXPECT_EQ(AboutBox::noticeText(folder.path()), "About text" + banner);
    ASSERT_TRUE(QV::writeFileAtomic(folder.file("dependencies.txt"), "Qt 6"));
    EXPECT_EQ(AboutBox::noticeText(folder.path()), "About text" + banner + "Qt 6");
}

TEST(AboutNotices, BuildLineNamesDateAndChangeList)
{
    const std::string line = AboutBox::buildLine();
    // The build line must start with "Build Date: ", must not contain a double blank, and must
    // name the change list after ", #".
    EXPECT_EQ(line.rfind("Build Date: ", 0), 0u) << line;
    EXPECT_EQ(line.find("  "), std::string::npos) << line;
    EXPECT_NE(line.find(", #1559649"), std::string::npos) << line;
}

TEST(ClusterScanText, SitesByFirstApplicationTypeOrNull)
{
    // For each site, the text shows its first application type, or "(null)" when it has none. A
    // domain with no sites prints "[]", and no rows print only the heading.
    KivoCloudAPI::Site orra;
    orra.applicationTypes = {"orra", "vettra"};
    KivoCloudAPI::Site untyped;
    const std::vector<ClusterScan::OrgDomain> rows{
        {"R1", "One", "a.example", {orra, untyped}},
        {"R2", "Two", "b.example", {}},
    };
    EXPECT_EQ(ClusterScan::resultText(rows), "\nMy Organizations on All Cluster Domains:"
                                             "\n\ta.example, One, R1, [orra, (null)]"
                                             "\n\tb.example, Two, R2, []");
    EXPECT_EQ(ClusterScan::resultText({}), "\nMy Organizations on All Cluster Domains:");
}
