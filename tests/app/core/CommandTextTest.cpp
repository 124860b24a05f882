/*
 * Pins down the text helpers behind the asset commands. They cut site paths from asset-browser
 * URLs and build the URLs back, make copy names, check that remote names and upload paths stay
 * inside their folder, pretty-print server answers and assemble the About notice from files in a
 * folder. Each test feeds fixed inputs and compares exact strings or optional values, so no
 * network or window is involved.
 */
#include "app/commands/CommandText.h"
#include "helpers/QVFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

TEST(AssetBrowserSitePath, TakenBetweenTheTwoMarkers)
{
    EXPECT_EQ(CommandText::sitePathOf("https://orra.d/sites/ABC/appconnector/save"), "/sites/ABC");
    // The path ends at the first "/appconnector/", so a second one in the query is ignored, and
    // the result keeps the leading "/sites". A "/sites/" that appears only after the marker, or a
    // missing marker, gives no path.
    EXPECT_EQ(CommandText::sitePathOf("https://orra.d/sites/A/B/appconnector/x?y=/appconnector/"), "/sites/A/B");
    EXPECT_EQ(CommandText::sitePathOf("https://orra.d/appconnector/save"), "");
    EXPECT_EQ(CommandText::sitePathOf("https://orra.d/sites/ABC/other"), "");
    EXPECT_EQ(CommandText::sitePathOf("https://orra.d/appconnector/x/sites/ABC"), "");
    EXPECT_EQ(CommandText::browserURL("d.example", "/sites/S"), "https://orra.d.example/sites/S/appconnector/save");
    EXPECT_EQ(CommandText::browserURL("d.example", ""), "https://orra.d.example/appconnector/save");
}

TEST(AssetCommandsCopyName, InsertsBeforeTheExtension)
{
    EXPECT_EQ(CommandText::copyName("a.pdf"), "a_copy.pdf");
    // Only the last dot counts, so "archive.tar.gz" becomes "archive.tar_copy.gz"; a name with no
    // dot gets the suffix at its end.
    EXPECT_EQ(CommandText::copyName("archive.tar.gz"), "archive.tar_copy.gz");
    EXPECT_EQ(CommandText::copyName("README"), "README_copy");
}

TEST(RemoteNames, DotSegmentsAndEmptyPartsAreRefused)
{
    struct Case {
        const char* name;
        bool contained;
    };
    const Case cases[] = {
        {"folder", true},     {"a/b", true},         {"my file.txt", true}, {"..x", true},
        {"", false},          {"..", false},         {".", false},          {"a/../b", false},
        {"../escape", false}, {"a/..", false},       {"/abs", false},       {"a//b", false},
        {"%2E%2E", false},    {"a/%2e%2e/b", false}, {"%2e", false},        {"%252E%252E", true},
    };
    // Percent-encoded dots are decoded once before the dot-segment check: "%2E%2E" is refused,
    // while "%252E%252E" decodes only to "%2E%2E" and is accepted as an ordinary name.
    for (const Case& c : cases)
        EXPECT_EQ(CommandText::isContainedRemoteName(c.name), c.contained) << c.name;
}

TEST(FolderUpload, RelativePathsStayBelowTheChosenFolder)
{
    EXPECT_EQ(CommandText::containedRelativePath("/home/u", "/home/u/top/a.txt"),
              std::optional<std::string>("top/a.txt"));
    // A trailing slash on the chosen folder makes no difference. The folder itself, paths
    // elsewhere, and paths that climb out through plain or encoded ".." all give no relative path.
    EXPECT_EQ(CommandText::containedRelativePath("/home/u/", "/home/u/top/sub/b.txt"),
              std::optional<std::string>("top/sub/b.txt"));
    EXPECT_EQ(CommandText::containedRelativePath("/home/u", "/home/other/a.txt"), std::nullopt);
    EXPECT_EQ(CommandText::containedRelativePath("/home/u", "/home/u/top/../../x"), std::nullopt);
    EXPECT_EQ(CommandText::containedRelativePath("/home/u", "/home/u/top/%2E%2E/x"), std::nullopt);
    EXPECT_EQ(CommandText::containedRelativePath("/home/u", "/home/u"), std::nullopt);
}

TEST(HopFailure, JsonAnswersAreIndentedByFourBlanks)
{
    EXPECT_EQ(CommandText::answerText(R"({"error":"unauthorized","code":401})"),
              "{\n    \"code\": 401,\n    \"error\": \"unauthorized\"\n}");
    EXPECT_EQ(CommandText::answerText("<html>nope</html>"), "<html>nope</html>");
    EXPECT_EQ(CommandText::answerText(""), "");
    // Too deep to lay out (copies and dumps recurse per level): shown as it came.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(CommandText::answerText(deep), deep);
    const std::string limit = std::string(512, '[') + std::string(512, ']');
    // At 512 levels the answer must still be reformatted, so the depth cut-off lies above 512 and
    // at or below 100000.
    EXPECT_NE(CommandText::answerText(limit), limit) << "as deep as the cloud client reads is still laid out";
}

TEST(AboutNotices, MissingFilesLeaveOnlyTheBanner)
{
    testsupport::TempDir folder;
    const std::string banner = "\n\nDependencies\n=============================================\n";
    EXPECT_EQ(CommandText::noticeText(folder.path()), banner);

    ASSERT_TRUE(QV::writeFileAtomic(folder.file("TextInSoftware.txt"), "About text"));
    // The notice is the text of TextInSoftware.txt, then the fixed banner, then dependencies.txt;
    // a missing file adds nothing.
    EXPECT_EQ(CommandText::noticeText(folder.path()), "About text" + banner);
    ASSERT_TRUE(QV::writeFileAtomic(folder.file("dependencies.txt"), "Qt 6"));
    EXPECT_EQ(CommandText::noticeText(folder.path()), "About text" + banner + "Qt 6");
}
