/*
 * Wire-level tests of the Color, Orra and FS clients against the fixture's recording server: each
 * test registers canned answers by method, service and path, calls a client method, then checks
 * both the parsed values and the exact requests sent. The parsing tables show which malformed
 * bodies set the exception and how many rows survive it. FSWireTest adds a stateful fake
 * repository in which the GET and PUT handlers share the existing and failing sets, so mkdir,
 * pathExists, rm and lsFiles can be checked as request sequences.
 */
#include "WireFixture.h"

#include "cloudapi/FS.h"

#include <mutex>
#include <set>

using namespace KivoCloudAPI;
using testsupport::CannedResponse;
using testsupport::RecordedRequest;

TEST_F(WireTest, ColorTextsPassThrough)
{
    answer("GET", "color", "/hello/v0", {200, {}, "hello, world\n"});
    // A 503 answer still yields a result: the status is passed through in httpCode and the value
    // is empty.
    answer("GET", "color", "/versioninfo/v0", {503, {}, "down"});
    const auto hello = factory.Color()->Hello();
    EXPECT_EQ(hello.value, "hello, world\n");
    auto request = onlyRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/hello/v0");
    EXPECT_EQ(request.headerLines, headerLines("color", {tokenLine()}));
    // Clearing the log lets onlyRequest see just the second call.
    server.clearRequests();
    const auto version = factory.Color()->VersionInfo();
    EXPECT_EQ(version.httpCode, 503);
    EXPECT_EQ(version.value, "");
    EXPECT_EQ(onlyRequest().target, "/versioninfo/v0");
}

TEST_F(WireTest, InkBooksKeysAndOrganizations)
{
    // Books from an object are ordered by key, so k0 comes before k1; books from an array get
    // their index as key. A missing readableName gives an empty organization, an organization
    // without inkBooks adds nothing, and the non-object entry still gives an empty row keyed "1"
    // with no exception.
    answerJson("GET", "color", "/inkbooks/v0", 200, R"({"organizations":[
        {"readableName":"Acme","inkBooks":{"k1":{"name":"N1","guiName":"G1"},"k0":{"name":"N0"}}},
        {"inkBooks":[{"name":"A"},"not an object"]},
        {"readableName":"NoBooks"}]})");
    const auto ret = factory.Color()->GetInkBooks();
    EXPECT_FALSE(ret.exception);
    ASSERT_EQ(ret.value.size(), 4u);
    const auto row = [](const InkBook& b) { return b.organization + "|" + b.name + "|" + b.guiName + "|" + b.key; };
    EXPECT_EQ(row(ret.value[0]), "Acme|N0||k0");
    EXPECT_EQ(row(ret.value[1]), "Acme|N1|G1|k1");
    EXPECT_EQ(row(ret.value[2]), "|A||0");
    EXPECT_EQ(row(ret.value[3]), "|||1");
    EXPECT_EQ(onlyRequest().target, "/inkbooks/v0");

    struct Case {
        const char* body;
        size_t count;
        bool exception;
    };
    // An organizations object is read like an array; a non-string readableName drops everything; a
    // bad name keeps only the books before it; a body without organizations is empty without
    // error; unparsable JSON sets the exception.
    const Case cases[] = {
        {R"({"organizations":{"x":{"readableName":"O","inkBooks":[{"name":"a"}]}}})", 1, false},
        {R"({"organizations":[{"readableName":5,"inkBooks":[{"name":"a"}]}]})", 0, true},
        {R"({"organizations":[{"inkBooks":[{"name":"a"},{"name":1},{"name":"c"}]}]})", 1, true},
        {R"({"other":[]})", 0, false},
        {"[", 0, true},
    };
    for (const auto& c : cases) {
        answerJson("GET", "color", "/inkbooks/v0", 200, c.body);
        const auto r = factory.Color()->GetInkBooks();
        EXPECT_EQ(r.value.size(), c.count) << c.body;
        EXPECT_EQ(r.exception.has_value(), c.exception) << c.body;
    }
}

TEST_F(WireTest, OrraSitesOfAnAccount)
{
    answerJson("GET", "orra", "/api/v0/site/ACC-9", 200, R"({"result":[
        {"id":"1","name":"n","nodeType":"Site","path":"p","repoId":"r","kivoCloudAccountNumber":"ACC-9"},
        {"id":"2","name":"m","nodeType":"Site","path":"q","kivoCloudAccountNumber":"ACC-9"}]})");
    const auto ret = factory.Orra()->GetSites("ACC-9");
    EXPECT_FALSE(ret.exception);
    ASSERT_EQ(ret.value.size(), 2u);
    const auto& s = ret.value[0];
    EXPECT_EQ(std::vector<std::string>({s.id, s.name, s.nodeType, s.path, s.repoId, s.kivoCloudAccountNumber}),
              std::vector<std::string>({"1", "n", "Site", "p", "r", "ACC-9"}));
    // A site without repoId is kept, with that field empty.
    EXPECT_EQ(ret.value[1].repoId, "");
    EXPECT_EQ(ret.value[1].path, "q");
    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/v0/site/ACC-9");
    EXPECT_EQ(request.headerLines, headerLines("orra", {tokenLine()}));

    struct Case {
        const char* body;
        size_t count;
        bool exception;
    };
    // A non-empty object result is an error, while an empty object or null gives no rows and no
    // error; inside an array, reading stops at the first bad entry and keeps the rows before it.
    const Case cases[] = {
        {R"({"result":{"a":{"id":"1"}}})", 0, true},
        {R"({"result":{}})", 0, false},
        {R"({"result":null})", 0, false},
        {R"({"result":[{"id":"1"},{"id":2}]})", 1, true},
        {R"({"result":[{"id":"1"},"x"]})", 1, true},
        {R"({"nothing":1})", 0, false},
        {"{]", 0, true},
    };
    for (const auto& c : cases) {
        answerJson("GET", "orra", "/api/v0/site/ACC-9", 200, c.body);
        const auto r = factory.Orra()->GetSites("ACC-9");
        EXPECT_EQ(r.value.size(), c.count) << c.body;
        EXPECT_EQ(r.exception.has_value(), c.exception) << c.body;
    }
}

// A tiny repository: GET answers 200 for existing paths, PUT creates them (unless the path is marked failing).
class FSWireTest : public WireTest {
protected:
    // Guards existing and failing inside the GET and PUT handlers.
    std::mutex mutex;
    std::set<std::string> existing;
    std::set<std::string> failing;
    // FS takes the factory as a shared pointer built for the fixture domain and kToken.
    std::shared_ptr<Factory> shared = std::make_shared<Factory>(domain, kToken);
    FS fs{shared};

    // Node names are given already URL-encoded, as FS sends them. GET answers 404 until the node
    // is in existing and then reports a Folder; PUT answers 500 for a failing node and otherwise
    // adds it to existing.
    void serve(const std::vector<std::string>& nodes)
    {
        for (const auto& node : nodes) {
            const std::string path = "/NODE/v1/" + node;
            server.setHandler(
                "GET", path,
                [this, node](const RecordedRequest&) {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (!existing.count(node))
                        return CannedResponse(404, {}, "no node");
                    return CannedResponse(200, {}, R"({"id":"id-)" + node + R"(","nodeType":"Folder"})");
                },
                "repo.wire.localhost");
            server.setHandler(
                "PUT", path,
                [this, node](const RecordedRequest&) {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (failing.count(node))
                        return CannedResponse(500, {}, "cannot");
                    existing.insert(node);
                    return CannedResponse(200, {}, R"({"id":"id-)" + node + R"("})");
                },
                "repo.wire.localhost");
        }
    }

    std::vector<std::string> trace() const
    {
        std::vector<std::string> lines;
        for (const auto& r : server.requests())
            lines.push_back(r.method + " " + r.target);
        return lines;
    }
};

TEST_F(FSWireTest, MkdirCreatesMissingFoldersAndReportsTheLastOne)
{
    serve({"r", "r/a%20b", "r/a%20b/c%2Fd"});
    existing.insert("r");
    // The blank is encoded as %20 while the existing %2F is kept, not encoded again. Each level is
    // looked up in turn from the root, and only the missing ones are created with overwrite=false,
    // parent first.
    EXPECT_TRUE(fs.mkdir("r/a b/c%2Fd"));
    EXPECT_EQ(trace(), std::vector<std::string>({
                           "GET /NODE/v1/r",
                           "GET /NODE/v1/r/a%20b",
                           "PUT /NODE/v1/r/a%20b?overwrite=false",
                           "GET /NODE/v1/r/a%20b/c%2Fd",
                           "PUT /NODE/v1/r/a%20b/c%2Fd?overwrite=false",
                       }));
    server.clearRequests();
    // All three folders now exist, so only lookups are sent and the result is false.
    EXPECT_FALSE(fs.mkdir("r/a%20b/c%2Fd"));
    EXPECT_EQ(server.requestCount(), 3u); // three lookups, nothing created
}

TEST_F(FSWireTest, MkdirStopsAtTheFirstFailure)
{
    serve({"r", "r/a", "r/a/b"});
    existing.insert("r");
    failing.insert("r/a/b");
    // The last PUT fails, so mkdir returns false, yet r/a, created just before, remains.
    EXPECT_FALSE(fs.mkdir("r/a/b"));
    EXPECT_TRUE(existing.count("r/a")); // created folders stay
    failing.clear();
    failing.insert("r/x");
    serve({"r/x", "r/x/y"});
    server.clearRequests();
    EXPECT_FALSE(fs.mkdir("r/x/y"));
    // With r/x failing, nothing is sent for r/x/y after that PUT.
    EXPECT_EQ(trace().back(), "PUT /NODE/v1/r/x?overwrite=false");
}

TEST_F(FSWireTest, PathExistsReportsTheTypeOnlyWhenFound)
{
    serve({"r", "r/missing"});
    existing.insert("r");
    std::string type = "unchanged";
    // The type output is written only when the path is found, and a null pointer is accepted.
    EXPECT_FALSE(fs.pathExists("r/missing", &type));
    EXPECT_EQ(type, "unchanged");
    EXPECT_TRUE(fs.pathExists("r", &type));
    EXPECT_EQ(type, "Folder");
    EXPECT_TRUE(fs.pathExists("r", nullptr));
}

TEST_F(FSWireTest, RmDeletesTheNormalisedReference)
{
    answerJson("DELETE", "repo", "/NODE/v1/r/a%20b", 200, R"({"id":"x"})");
    // The raw and the already-encoded forms of the path reach the same target; a 404 gives false.
    EXPECT_TRUE(fs.rm("r/a b"));
    EXPECT_EQ(onlyRequest().target, "/NODE/v1/r/a%20b");
    answerJson("DELETE", "repo", "/NODE/v1/r/a%20b", 404, "{}");
    EXPECT_FALSE(fs.rm("r/a%20b"));
}

TEST_F(FSWireTest, LsFilesListsNonFolderChildren)
{
    const std::string id = "abcdefghij0123-5";
    answerJson("GET", "repo", "/NODE/v1/r/dir", 200, R"({"id":")" + id + R"("})");
    // The search address carries the id without its "-5" ending, while the query body's
    // parentNodeId term carries the full id.
    answerJson("POST", "search", "/_kivo/search/nodes/repo/abcdefghij0123/_search", 200,
               R"({"hits":{"total":3,"hits":[{"_source":{"path":"r/dir/sub","nodeType":"Folder"}},)"
               R"({"_source":{"path":"r/dir/a.txt","nodeType":"Document"}},)"
               R"({"_source":{"path":"r/dir/old","nodeType":"FOLDER"}},)"
               R"({"_source":{"path":"r/dir/b.png","nodeType":"Asset"}}]}})");
    // Both "Folder" and "FOLDER" children are left out; the other children keep their order.
    EXPECT_EQ(fs.lsFiles("r/dir"), std::vector<std::string>({"r/dir/a.txt", "r/dir/b.png"}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].body.find(R"({"term":{"parentNodeId":"abcdefghij0123-5"}})"), std::string::npos);

    // A failed search gives nothing.
    answerJson("POST", "search", "/_kivo/search/nodes/repo/abcdefghij0123/_search", 200, R"({"hits":{"hits":[]}})");
    EXPECT_TRUE(fs.lsFiles("r/dir").empty());
}
