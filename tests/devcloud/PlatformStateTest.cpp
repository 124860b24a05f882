/*
 * Unit-tests the development server's in-memory platform state without a network. It covers
 * loading a seed and saving snapshots, which changes mark a domain dirty for saving, which
 * repositories each user's search documents cover, and concurrent access through PlatformState.
 * Each test builds its own PlatformData from the parsed seed, so none depends on another's
 * changes. PlatformState wraps the data behind write and read calls that take a lambda, and read
 * returns whatever the lambda returns.
 */
#include "tools/devcloud/PlatformState.h"
#include "tools/devcloud/SearchDocuments.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

using devcloud::PlatformData;
using devcloud::PlatformState;
using nlohmann::json;

namespace {

// Reads the file named by the KIVO_TEST_DEVCLOUD_SEED build definition whole and parses it. A
// missing or unreadable file leaves the text empty, which json::parse rejects by throwing.
json seed()
{
    std::ifstream in(KIVO_TEST_DEVCLOUD_SEED);
    std::ostringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

std::string aliceId(const PlatformData& data)
{
    // Dereferences the lookup without a check, so the seed must contain this login.
    return data.users.byLogin("alice")->userid;
}

TEST(PlatformStateTest, SavedSnapshotLoadsBackUnchanged)
{
    PlatformData data;
    const auto seedContent = data.load(seed());
    // The seed's inline content comes back for the caller to store, named as the nodes name it.
    ASSERT_FALSE(seedContent.empty());
    std::set<std::string> blobs;
    // Collects every blob name the tree's nodes refer to, so each content file returned by load
    // can be matched to a node.
    for (const auto& [id, node] : data.tree.nodes())
        if (!node.blob.empty())
            blobs.insert(node.blob);
    for (const auto& [file, bytes] : seedContent)
        EXPECT_TRUE(blobs.count(file)) << file;

    const std::string alice = aliceId(data);
    // Changes are made in several saved domains before the snapshot, so the round trip covers
    // tokens, web sessions, preferences and a new node, not only what the seed held.
    data.tokens.issue(alice, "test");
    data.webSessions.start(alice);
    data.preferences.set("100001", alice, "app/one", {{"theme", "dark"}});
    const std::string folder = *data.tree.resolve("ACMEREPO000001/Projects");
    data.tree.create(folder, "new file.txt", "Document", {{"type", "DOCUMENT"}}, alice);
    const json saved = data.snapshot();

    PlatformData reloaded;
    // A snapshot names its content files; it carries no bytes to store.
    EXPECT_TRUE(reloaded.load(saved).empty());
    // Equal snapshots show the reload kept everything saved; a freshly loaded domain also starts
    // clean.
    EXPECT_EQ(reloaded.snapshot(), saved);
    EXPECT_FALSE(reloaded.dirty());
}

// The server saves a domain only when something that goes into its snapshot changed.
TEST(PlatformStateTest, OnlyChangesToSavedPartsMakeTheDomainDirty)
{
    struct Case {
        const char* what;
        std::function<void(PlatformData&, const std::string& alice)> change;
        bool dirty;
    };
    // Each case gets a fresh load, so an earlier change cannot leave a later case dirty. Hop
    // links, started uploads and reading a node's path are expected to leave the domain clean,
    // while token, session, preference and tree changes must not.
    const std::vector<Case> cases = {
        {"token issued", [](PlatformData& d, const std::string& a) { d.tokens.issue(a, "test"); }, true},
        {"tokens signed out", [](PlatformData& d, const std::string& a) { d.tokens.invalidateOf(a); }, true},
        {"web session", [](PlatformData& d, const std::string& a) { d.webSessions.start(a); }, true},
        {"preferences", [](PlatformData& d, const std::string& a) { d.preferences.set("100001", a, "x", 1); }, true},
        {"node removed", [](PlatformData& d, const std::string&) { d.tree.remove("ACMEREPO000001-coverpng"); }, true},
        {"hop link", [](PlatformData& d, const std::string& a) { d.hops.add(a, "https://x", "https://x"); }, false},
        {"upload started", [](PlatformData& d, const std::string& a) { d.uploads.start("ACMEREPO000001-coverpng", a); },
         false},
        {"node read",
         [](PlatformData& d, const std::string&) { d.tree.pathOf(*d.tree.find("ACMEREPO000001-coverpng")); }, false},
    };
    // Parsed once, then loaded into a fresh PlatformData per case.
    const json seedJson = seed();
    for (const auto& c : cases) {
        PlatformData data;
        data.load(seedJson);
        ASSERT_FALSE(data.dirty()) << c.what;
        c.change(data, aliceId(data));
        EXPECT_EQ(data.dirty(), c.dirty) << c.what;
        data.markClean();
        EXPECT_FALSE(data.dirty()) << c.what;
    }
}

TEST(PlatformStateTest, SearchDocumentsCoverOnlyTheUsersRepositories)
{
    PlatformData data;
    data.load(seed());
    struct Case {
        const char* login;
        std::set<std::string> repos;
    };
    // Expected repositories per login; set order decides which repository the repository-named
    // search below uses.
    for (const Case& c : {Case{"alice", {"ACMEREPO000001", "GLOBEXREPO0001"}}, Case{"bob", {"ACMEREPO000001"}},
                          Case{"carol", {"GLOBEXREPO0001"}}}) {
        const devcloud::User user = *data.users.byLogin(c.login);
        std::set<std::string> repos;
        size_t people = 0;
        // An empty last argument searches without naming a repository. User documents are counted
        // apart, and every other document's first path segment is taken as its repository.
        for (const auto& doc : devcloud::searchDocuments(data.tree, data.users, data.organizations, user, "")) {
            const std::string path = doc["path"];
            if (doc["nodeType"] == "User")
                ++people;
            else
                repos.insert(path.substr(0, path.find('/')));
        }
        EXPECT_EQ(repos, c.repos) << c.login;
        // Every user sees all people, whatever repositories they can reach.
        EXPECT_EQ(people, data.users.all().size()) << c.login;
        // Naming a repository leaves the people out, and one the user does not see gives nothing.
        for (const auto& doc :
             devcloud::searchDocuments(data.tree, data.users, data.organizations, user, *c.repos.begin()))
            EXPECT_NE(doc["nodeType"], "User") << c.login;
        if (c.repos.size() == 1) {
            // Picks the repository this user cannot reach; searching it must give nothing.
            const std::string other = c.repos.count("ACMEREPO000001") ? "GLOBEXREPO0001" : "ACMEREPO000001";
            EXPECT_TRUE(devcloud::searchDocuments(data.tree, data.users, data.organizations, user, other).empty())
                << c.login;
        }
    }
}

// Writers and readers on many threads go through the one lock (ThreadSanitizer checks the rest).
TEST(PlatformStateTest, WritersAndReadersShareTheLock)
{
    PlatformState state("/nonexistent");
    // Loads the seed through the write path, so the reads below see it.
    state.write([](PlatformData& data) { data.load(seed()); });
    const std::string alice = state.read([](const PlatformData& data) { return aliceId(data); });
    const size_t before = state.read([](const PlatformData& data) { return data.tokens.all().size(); });
    // 4 threads each issue 100 tokens, so 400 tokens are added in all.
    constexpr int kThreads = 4, kTokens = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kTokens; ++i) {
                state.write([&](PlatformData& data) { data.tokens.issue(alice, "thread"); });
                // Its result is discarded; the read only interleaves readers with the writers so
                // that a race would show.
                state.read([&](const PlatformData& data) { return data.tokens.validOf(alice).size(); });
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Each write must land exactly once: before + 4 * 100.
    EXPECT_EQ(state.read([](const PlatformData& data) { return data.tokens.all().size(); }),
              before + kThreads * kTokens);
}

} // namespace
