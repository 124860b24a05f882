/*
 * Checks that SSO::TokenStorage calls its change callback once per real token change, and always
 * on the application's thread. Changes come from the storage itself, from the token writer run as
 * another process, from renames and removals, and from the token folder being deleted. The tests
 * pump the event loop with ssotest::processEventsUntil and compare the full list of calls, so a
 * missing, extra or out-of-order call fails. Counters live behind shared_ptr so that lambdas can
 * hold their own reference to them. The last test covers SSO::FileWatcher on its own: starting,
 * stopping, restarting and destroying it.
 */
#include "SsoTestSupport.h"

#include "helpers/Base64.h"
#include "helpers/QVFiles.h"
#include "helpers/QVProcess.h"
#include "sso/FileWatcher.h"
#include "sso/TokenStorage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

using Calls = std::vector<std::optional<std::string>>;

const std::string kDomain = "kivocloud.example";

// Returns the writer helper's path as a std::string so it can go into the argument lists given to
// ssotest::run.
std::string writer()
{
    return KIVO_TOKEN_WRITER;
}

class TokenWatchTest : public ::testing::Test {
protected:
    // SetUp runs after every member, home included, has been constructed, so the path and the
    // storage are both made under the temporary data home.
    void SetUp() override
    {
        path = SSO::TokenStorage::FilePathForDomain(kDomain);
        storage = std::make_unique<SSO::TokenStorage>(kDomain);
    }

    // Tests call this after their setup writes, so those writes never show up in calls.
    void watch()
    {
        // The lambda captures this, so it relies on the fixture outliving any delivery;
        // CallbackMayDestroyTheStorage leans on that.
        storage->SetTokenChangedCallback([this](std::optional<std::string> token) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            calls->push_back(std::move(token));
        });
    }

    // n is a total count since watch() was called, not a count of new calls.
    bool waitForCalls(size_t n)
    {
        auto c = calls;
        return ssotest::processEventsUntil([c, n] { return c->size() >= n; });
    }

    // Proof that a change reached the folder's watchers: an independent watcher of the same file reports it.
    void startObserver()
    {
        // The observer reports each change to the file, even one that leaves the token the same
        // and so must not reach calls.
        observer = std::make_unique<SSO::FileWatcher>(path);
        auto seen = observed;
        observer->SetCallback([seen](const std::string&) { ++*seen; });
        observer->StartWatching();
    }
    // before is the count taken before the write, so a report already counted does not end the
    // wait.
    bool waitForObserved(int before)
    {
        auto seen = observed;
        return ssotest::processEventsUntil([seen, before] { return *seen > before; });
    }

    // Declared first, so it is destroyed last, after the storage and the observer.
    ssotest::TempDataHome home;
    std::string path;
    std::unique_ptr<SSO::TokenStorage> storage;
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    std::unique_ptr<SSO::FileWatcher> observer;
    std::shared_ptr<int> observed = std::make_shared<int>(0);
};

TEST_F(TokenWatchTest, RegistrationReadsButDoesNotCall)
{
    ASSERT_TRUE(storage->SetToken("A"));
    watch();
    // Notifications arrive in order: a call made by registration, or a repeated one, would come before "C".
    ASSERT_TRUE(storage->SetToken("B"));
    ASSERT_TRUE(waitForCalls(1));
    ASSERT_TRUE(storage->SetToken("C"));
    ASSERT_TRUE(waitForCalls(2));
    // A call made at registration would put "A" first, and a repeated call would put "B" twice.
    EXPECT_EQ(*calls, (Calls{std::string("B"), std::string("C")}));
}

TEST_F(TokenWatchTest, AnotherProcessWritingIsSeenOncePerChange)
{
    watch();
    ASSERT_EQ(ssotest::run({writer(), "set", kDomain, "from-another-app"}), 0);
    ASSERT_TRUE(waitForCalls(1));

    // A domain sharing the identity provider writes the same file. Its call comes after any repeat of the first.
    ASSERT_EQ(ssotest::run({writer(), "set", "us.kivocloud.example", "second"}), 0);
    ASSERT_TRUE(waitForCalls(2));
    // Exactly two entries: a repeated call for the first write would sit between the two expected
    // values.
    EXPECT_EQ(*calls, (Calls{std::string("from-another-app"), std::string("second")}));
}

TEST_F(TokenWatchTest, RewritingTheSameTokenIsNoChange)
{
    // Written before the observer and the callback exist, so this write is counted by neither.
    ASSERT_TRUE(storage->SetToken("same"));
    startObserver();
    watch();
    // The timestamp differs (or not), the token does not. Each rewrite is seen before the next step.
    ASSERT_EQ(ssotest::run({writer(), "set", kDomain, "same"}), 0);
    ASSERT_TRUE(waitForObserved(0));
    const int afterSet = *observed;
    // Rewrites the file in place with exactly the bytes it already holds.
    ASSERT_EQ(ssotest::run({writer(), "inplace", path, QV::readFileContent(path)}), 0);
    ASSERT_TRUE(waitForObserved(afterSet));
    ASSERT_EQ(ssotest::run({writer(), "delete", kDomain}), 0);
    ASSERT_TRUE(waitForCalls(1));
    // A delete leaves an empty JSON object in the file rather than removing the file.
    EXPECT_EQ(QV::readFileContent(path), "{}");
    ASSERT_TRUE(storage->SetToken("last"));
    ASSERT_TRUE(waitForCalls(2));
    // Neither rewrite of "same" produced a call; only the delete and the new token did.
    EXPECT_EQ(*calls, (Calls{std::nullopt, std::string("last")}));
}

TEST_F(TokenWatchTest, OwnDeleteCallsWithEmptyValue)
{
    ASSERT_TRUE(storage->SetToken("A"));
    watch();
    ASSERT_TRUE(storage->DeleteToken());
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(*calls, Calls{std::nullopt});
}

TEST_F(TokenWatchTest, ChangeRightAfterRegistrationIsSeen)
{
    // The watch must be in place when registration returns; bounded to 30 rounds.
    for (int round = 0; round < 30; ++round) {
        auto seen = std::make_shared<Calls>();
        // A new storage each round, destroyed at the end of the round, so every round tests a
        // fresh registration.
        SSO::TokenStorage fresh(kDomain);
        fresh.SetTokenChangedCallback([seen](std::optional<std::string> t) { seen->push_back(std::move(t)); });
        const std::string token = "round-" + std::to_string(round);
        ASSERT_TRUE(fresh.SetToken(token));
        ASSERT_TRUE(ssotest::processEventsUntil([seen] { return !seen->empty(); })) << "round " << round;
        // back() has to be this round's token, so a call left over from an earlier round cannot
        // pass.
        EXPECT_EQ(seen->back(), std::optional<std::string>(token));
    }
}

TEST_F(TokenWatchTest, CreationRenameRemovalAndInPlaceWritesAreSeen)
{
    watch();
    // Creation by an old-style writer that writes in place, with a token scrambled for this machine (one from
    // elsewhere could descramble to control characters, which read as no token).
    const std::string key = QV::machineID();
    // XOR each byte of "abc" with the machine ID, cycling through the ID's bytes, then
    // base64-encode the result into the file.
    std::string scrambled = "abc";
    for (size_t i = 0; i < scrambled.size(); ++i)
        scrambled[i] = static_cast<char>(scrambled[i] ^ key[i % key.size()]);
    ASSERT_EQ(ssotest::run({writer(), "inplace", path, "{\"token\": \"" + QV::base64_encode(scrambled) + "\"}"}), 0);
    ASSERT_TRUE(waitForCalls(1));
    ASSERT_TRUE(calls->back().has_value());
    // The decoded value is kept so the rename back can be checked against it.
    const std::string first = *calls->back();

    // Renamed away: the token is gone.
    ASSERT_EQ(std::rename(path.c_str(), (path + ".old").c_str()), 0);
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(calls->back(), std::nullopt);

    // Renamed back into place.
    ASSERT_EQ(std::rename((path + ".old").c_str(), path.c_str()), 0);
    ASSERT_TRUE(waitForCalls(3));
    EXPECT_EQ(calls->back(), std::optional<std::string>(first));

    // Removed.
    ASSERT_TRUE(fs::remove(path));
    ASSERT_TRUE(waitForCalls(4));
    EXPECT_EQ(calls->back(), std::nullopt);
}

TEST_F(TokenWatchTest, FolderRemovedAndRecreated)
{
    ASSERT_TRUE(storage->SetToken("A"));
    watch();
    // This removes the folder itself, so the watch has to survive losing the folder.
    fs::remove_all(SSO::TokenStorage::TokenFolder());
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(calls->back(), std::nullopt);

    // Another app recreates the folder and writes a token: the watch picks the folder up again.
    ASSERT_EQ(ssotest::run({writer(), "set", kDomain, "B"}), 0);
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(calls->back(), std::optional<std::string>("B"));
    // A second write after the recovery shows the watch stays on the recreated folder beyond its
    // first report.
    ASSERT_EQ(ssotest::run({writer(), "set", kDomain, "C"}), 0);
    ASSERT_TRUE(waitForCalls(3));
    EXPECT_EQ(calls->back(), std::optional<std::string>("C"));
}

TEST_F(TokenWatchTest, LaterRegistrationReplacesTheCallback)
{
    watch();
    auto second = std::make_shared<Calls>();
    storage->SetTokenChangedCallback([second](std::optional<std::string> t) { second->push_back(std::move(t)); });
    ASSERT_TRUE(storage->SetToken("X"));
    ASSERT_TRUE(ssotest::processEventsUntil([second] { return !second->empty(); }));
    ASSERT_TRUE(storage->SetToken("Y"));
    ASSERT_TRUE(ssotest::processEventsUntil([second] { return second->size() >= 2; }));
    EXPECT_EQ(*second, (Calls{std::string("X"), std::string("Y")}));
    // The first callback never fired, so registering again replaces the callback rather than
    // adding one.
    EXPECT_TRUE(calls->empty());
}

TEST_F(TokenWatchTest, NotificationPendingAtDestructionDoesNothing)
{
    watch();
    // The storage goes away once its notification is queued, before it is delivered.
    ssotest::BeforeNextQueuedCall destroy([this] { storage.reset(); });
    ASSERT_TRUE(storage->SetToken("A"));
    ASSERT_TRUE(ssotest::processEventsUntil([&] { return destroy.ran(); }));
    EXPECT_EQ(storage, nullptr);
    ASSERT_TRUE(ssotest::drainPostedEvents());
    // The queued notification was dropped with its storage, even though the callback's captured
    // fixture is still alive.
    EXPECT_TRUE(calls->empty());
}

TEST_F(TokenWatchTest, CallbackMayDestroyTheStorage)
{
    storage->SetTokenChangedCallback([this](std::optional<std::string> token) {
        calls->push_back(std::move(token));
        storage.reset();
    });
    ASSERT_TRUE(storage->SetToken("A"));
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(storage, nullptr);
    ASSERT_TRUE(ssotest::drainPostedEvents());
    // Resetting the storage inside the callback leaves no second call and no pending event that
    // could call again.
    EXPECT_EQ(calls->size(), 1u);
}

TEST(FileWatcher, ReportsThePathOnTheGuiThreadAndStopsCleanly)
{
    ssotest::TempDataHome home;
    const std::string path = home.path() + "/watched.txt";
    auto seen = std::make_shared<std::vector<std::string>>();
    {
        SSO::FileWatcher watcher(path);
        watcher.SetCallback([seen](const std::string& p) { seen->push_back(p); });
        watcher.StartWatching();
        // Started twice; the test only needs the watcher to keep working after this.
        watcher.StartWatching();
        ASSERT_TRUE(QV::writeFileAtomic(home.path() + "/other.txt", "x"));
        ASSERT_TRUE(QV::writeFileAtomic(path, "x"));
        ASSERT_TRUE(ssotest::processEventsUntil([seen] { return !seen->empty(); }));
        // other.txt in the same folder was written first, yet the first report must carry the
        // watched path.
        EXPECT_EQ(seen->front(), path);

        // A second watcher of the same file proves the write was there to see.
        SSO::FileWatcher witness(path);
        auto witnessed = std::make_shared<int>(0);
        witness.SetCallback([witnessed](const std::string&) { ++*witnessed; });
        witness.StartWatching();
        // The witness is already watching, so the next write is sure to be seen by at least one
        // watcher.
        watcher.StopWatching();
        const size_t before = seen->size();
        ASSERT_TRUE(QV::writeFileAtomic(path, "y"));
        ASSERT_TRUE(ssotest::processEventsUntil([witnessed] { return *witnessed > 0; }));
        // The witness saw the write, but the stopped watcher added nothing.
        EXPECT_EQ(seen->size(), before);

        watcher.StartWatching();
        ASSERT_TRUE(QV::writeFileAtomic(path, "z"));
        ASSERT_TRUE(ssotest::processEventsUntil([seen, before] { return seen->size() > before; }));
    }
    const size_t after = seen->size();
    ASSERT_TRUE(ssotest::drainPostedEvents());
    // Once the watcher is destroyed at the end of the scope, draining posted events adds no
    // report.
    EXPECT_EQ(seen->size(), after);
}

} // namespace
