/*
 * Tests the update check. `UpdateFeed` reads two feed files from the test cloud or from a URL set
 * in the environment: first the build number, then the build description. It trims both, and it
 * stops at a size limit or a shared deadline. `updateStatusText` and `updateLineText` turn the
 * build text into the status line. `start` can take a callback that runs once the fetch has ended,
 * and `startFetchLatest` with `createUpdateLabel` share a single fetch across the whole process.
 */
#include "app/UpdateCheck.h"
#include "app/UpdateLabel.h"
#include "helpers/DeploymentConfig.h"
#include "tests/app/support/AppTestSupport.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnv.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace {

// One trim case: `body` is the raw feed text and `trimmed` is what `UpdateFeed::trim` must return
// for it.
struct TrimCase {
    std::string body;
    std::string trimmed;
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

// Counts the requests in the cloud's "updates" log whose target contains `file` anywhere, so the
// count covers every fetch of that feed file since the log was last cleared.
size_t feedRequests(const std::string& file)
{
    size_t count = 0;
    for (const auto& entry : apptest::cloud().requestLog("updates"))
        if (entry.value("target", "").find(file) != std::string::npos)
            ++count;
    return count;
}

} // namespace

TEST_P(TrimTest, BlanksTabsAndLineFeedsGoCarriageReturnsStay)
{
    EXPECT_EQ(UpdateFeed::trim(GetParam().body), GetParam().trimmed);
}

// Trimming removes blanks, tabs and line feeds from both ends and stops at the first other
// character. So "1559649\r\n" keeps its carriage return, and in "\r\n1559649" the leading carriage
// return shields the line feed behind it.
INSTANTIATE_TEST_SUITE_P(Bodies, TrimTest,
                         ::testing::Values(TrimCase{"1559649", "1559649"}, TrimCase{"1559649\n", "1559649"},
                                           TrimCase{" \t1559649 \n\n", "1559649"}, TrimCase{"1559649\r\n", "1559649\r"},
                                           TrimCase{"\r\n1559649", "\r\n1559649"}, TrimCase{"a b\tc", "a b\tc"},
                                           TrimCase{"", ""},
                                           // Nothing but the trimmed characters: only the blanks go.
                                           TrimCase{" \n\t \n", "\n\t\n"}, TrimCase{"   ", ""}));

// The feed text is compared with kP4ChangeList as text. Both a lower number and the same digits
// with a leading zero count as an available update, and an empty build means the check failed.
TEST(UpdateStatusText, ComparesTheTextExactly)
{
    EXPECT_EQ(updateStatusText(""), "Unable to check for updates.");
    EXPECT_EQ(updateStatusText(kP4ChangeList), "You're on latest build!");
    EXPECT_EQ(updateStatusText("1559650"), "Update available: #1559650");
    EXPECT_EQ(updateStatusText("1559648"), "Update available: #1559648");
    EXPECT_EQ(updateStatusText("01559649"), "Update available: #01559649");
}

// The update line is rich text for its own download link; the feed's build text must not add markup or links.
TEST(UpdateStatusText, FeedTextInTheUpdateLineIsShownAsText)
{
    // The feed's build text is HTML-escaped: the characters <, ", > and & become entities. The
    // line therefore starts with the escaped text and keeps exactly one link, its own Download
    // Latest link.
    const std::string line = updateLineText("1<a href=\"file:///etc/passwd\">2</a>&");
    EXPECT_EQ(line.find("Update available: #1&lt;a href=&quot;file:///etc/passwd&quot;&gt;2&lt;/a&gt;&amp; <a href=\""),
              0u)
        << line;
    EXPECT_EQ(QString::fromStdString(line).count("<a "), 1);
    EXPECT_NE(line.find("\">Download Latest</a>"), std::string::npos) << line;
}

// Building the application first and then resetting the cloud means each test starts from the
// cloud's reset state, not from feed files or logs left by an earlier test.
class FeedTest : public ::testing::Test {
protected:
    FeedTest()
    {
        apptest::app();
        apptest::cloud().resetState();
    }
};

TEST_F(FeedTest, NumberEndingWithLineFeedIsTheLatestBuild)
{
    apptest::cloud().setFeedFile("P4_CHANGELIST.txt", std::string(kP4ChangeList) + "\n");
    // Trimming the description removes only its trailing line feeds, so the line break inside
    // "Build 1559649\nfixes" survives.
    apptest::cloud().setFeedFile("BUILD_INFO_Mac.txt", "Build 1559649\nfixes\n\n");
    UpdateFeed feed;
    EXPECT_TRUE(feed.start());
    EXPECT_EQ(feed.build(), kP4ChangeList);
    EXPECT_EQ(feed.info(), "Build 1559649\nfixes");
    EXPECT_EQ(updateStatusText(feed.build()), "You're on latest build!");
}

TEST_F(FeedTest, NumberEndingWithCarriageReturnAndLineFeedIsAnUpdate)
{
    apptest::cloud().setFeedFile("P4_CHANGELIST.txt", std::string(kP4ChangeList) + "\r\n");
    UpdateFeed feed;
    feed.start();
    // The trailing carriage return survives trimming, so the build no longer equals kP4ChangeList
    // and is reported as an update, with the "\r" still in it.
    EXPECT_EQ(updateStatusText(feed.build()), std::string("Update available: #") + kP4ChangeList + "\r");
}

TEST_F(FeedTest, MissingFileOrUnreachableFeedCannotBeChecked)
{
    // When the file has been deleted on the cloud, `fetch` returns an empty string rather than an
    // error. The second half of the test points the feed URL at an address where fetching fails,
    // and both fields stay empty.
    ASSERT_EQ(apptest::cloud().control("DELETE", "/feed/P4_CHANGELIST.txt").status, 200);
    EXPECT_EQ(UpdateFeed::fetch(Deployment::feedFileURL("P4_CHANGELIST.txt")), "");

    testsupport::ScopedEnv nowhere("KIVO_UPDATE_FEED_URL", "https://updates.localhost:1/feed/");
    UpdateFeed feed;
    feed.start();
    EXPECT_EQ(feed.build(), "");
    EXPECT_EQ(feed.info(), "");
    EXPECT_EQ(updateStatusText(feed.build()), "Unable to check for updates.");
}

// The two files share one deadline: when a stalled server has spent it on the first, the second is never asked,
// so the About box waits for one time-out, not two.
TEST_F(FeedTest, AStalledFirstFileLeavesNoTimeForTheSecond)
{
    testsupport::LoopbackServer stalled(testsupport::LoopbackServer::Scheme::Https, {"updates.localhost"});
    testsupport::CannedResponse never(200, {}, "1559700\n");
    never.delay = std::chrono::minutes(10); // cut short when the server stops
    stalled.setResponse("GET", "/feed/P4_CHANGELIST.txt", never);
    stalled.setResponse("GET", "/feed/BUILD_INFO_Mac.txt", {200, {}, "Build 1559700\n"});
    testsupport::ScopedEnv ca("CURL_CA_BUNDLE", stalled.caPath());
    testsupport::ScopedEnv feedUrl("KIVO_UPDATE_FEED_URL", stalled.url("/feed/", "updates.localhost"));

    // The feed gets a 3 s deadline while the first file's answer is held back for 10 minutes, so
    // the deadline runs out during the first request.
    UpdateFeed feed(std::chrono::seconds(3));
    ASSERT_TRUE(feed.start());
    EXPECT_EQ(feed.build(), "");
    EXPECT_EQ(feed.info(), "");
    std::vector<std::string> asked;
    for (const auto& request : stalled.requests())
        asked.push_back(request.path);
    EXPECT_EQ(asked, std::vector<std::string>{"/feed/P4_CHANGELIST.txt"});
}

// Feed files are a line or two; one past a megabyte is not read at all.
TEST_F(FeedTest, AFeedFilePastOneMegabyteCannotBeChecked)
{
    const std::string url = Deployment::feedFileURL("P4_CHANGELIST.txt");
    const std::string number = "1559701";
    // The body is exactly 1 << 20 = 1048576 bytes: the 7 digits plus 1048569 line feeds. Trimming
    // the line feeds leaves the number. One more line feed crosses the limit, and `fetch` returns
    // "".
    apptest::cloud().setFeedFile("P4_CHANGELIST.txt", number + std::string((1 << 20) - number.size(), '\n'));
    EXPECT_EQ(UpdateFeed::fetch(url), number) << "exactly the limit";
    apptest::cloud().setFeedFile("P4_CHANGELIST.txt", number + std::string((1 << 20) - number.size() + 1, '\n'));
    EXPECT_EQ(UpdateFeed::fetch(url), "");
}

TEST_F(FeedTest, StartedOnceTheFeedIsReadOnce)
{
    UpdateFeed feed;
    // Only the first `start` begins the fetch and returns true. The second returns false, and
    // `build` keeps giving the same value.
    EXPECT_TRUE(feed.start());
    EXPECT_FALSE(feed.start());
    EXPECT_EQ(feed.build(), feed.build());
}

// Whoever asks to hear of the end hears of it once: while the files are being fetched, and at once after.
TEST_F(FeedTest, EachWaiterHearsOnceTheFeedHasEnded)
{
    UpdateFeed feed;
    std::atomic<int> first{0}, second{0};
    EXPECT_TRUE(feed.start([&] { ++first; }));
    EXPECT_FALSE(feed.start([&] { ++second; }));
    // `fetched` waits, with a limit of 20000, for both files to be done. After that, each callback
    // has run exactly once, including the one passed to the `start` that returned false.
    ASSERT_TRUE(feed.fetched(20000));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    int late = 0;
    // A callback given after the fetch has ended runs before `start` returns, because `late` is
    // checked at once with no wait. The first callback is not called a second time.
    EXPECT_FALSE(feed.start([&] { ++late; }));
    EXPECT_EQ(late, 1) << "the feed had ended";
    EXPECT_EQ(first, 1);
}

// The only test that uses the process-wide fetch: nothing else in this program starts it.
TEST_F(FeedTest, UpdateLineFetchesOncePerProcessAndLinksTheNewestPackage)
{
    apptest::cloud().setFeedFile("P4_CHANGELIST.txt", "1559700\n");
    apptest::cloud().setFeedFile("BUILD_INFO_Mac.txt", "Newest <b>build</b>\n");
    // Clearing the log here makes `feedRequests` count only the requests made by this test.
    apptest::cloud().clearLog();

    startFetchLatest();
    startFetchLatest();
    QWidget parent;
    QLabel* first = createUpdateLabel(&parent);
    // Both labels show the same shared result, even though the fetch was started twice.
    QLabel* second = createUpdateLabel(&parent);

    const std::string link = Deployment::feedFileURL("kivoSSO_Mac.zip");
    ASSERT_NE(link.find("localhost"), std::string::npos) << link;
    const QString expected = QString::fromStdString("Update available: #1559700 <a href=\"" + link +
                                                    "\">Download Latest</a>");
    EXPECT_EQ(first->text(), expected);
    EXPECT_EQ(second->text(), expected);
    EXPECT_EQ(first->textFormat(), Qt::RichText);
    EXPECT_TRUE(first->openExternalLinks());
    EXPECT_EQ(first->alignment(), Qt::AlignCenter);
    EXPECT_EQ(first->textInteractionFlags(),
              Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The description is shown as the text it is, markup included.
    EXPECT_TRUE(first->toolTip().contains("&lt;b&gt;build&lt;/b&gt;")) << first->toolTip().toStdString();

    // One request per file proves that the second `startFetchLatest` and the two labels did not
    // fetch again.
    EXPECT_EQ(feedRequests("P4_CHANGELIST.txt"), 1u);
    EXPECT_EQ(feedRequests("BUILD_INFO_Mac.txt"), 1u);
    EXPECT_EQ(latestBuild(), "1559700");
    EXPECT_EQ(latestBuildInfo(), "Newest <b>build</b>");
}
