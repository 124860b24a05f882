/*
 * Checks the search client's node queries. It covers which endpoint is chosen from the repository
 * part of a node ID or path, the exact JSON query sent (compact, keys sorted, from 0 and a default
 * page of 512 unless given), and how hit lists are decoded. The fixture answers both the
 * all-repositories endpoint and one repository's endpoint with three hits, one of which has no
 * "_source". sentQuery checks the single recorded POST and returns its body. The static helpers
 * getRoot and AncestorPaths are tested without a server.
 */
#include "WireFixture.h"

using namespace KivoCloudAPI;

namespace {

// Its length matters: the root test shows that only a 14-character prefix before the dash is taken
// as a repository.
const char* const kRepoId = "abcdefghij0123"; // 14 characters
const std::string kAllPath = "/_kivo/search/nodes/all/_search";
const std::string kRepoPath = std::string("/_kivo/search/nodes/repo/") + kRepoId + "/_search";

// total is pasted in as raw JSON text, so cases can give it a non-numeric type.
std::string hitsAnswer(const std::string& hits, const std::string& total = "2")
{
    return R"({"took":1,"hits":{"total":)" + total + R"(,"hits":)" + hits + "}}";
}

} // namespace

class SearchWireTest : public WireTest {
protected:
    // Answering both endpoints up front lets any test make a call without registering its own
    // answer.
    void SetUp() override
    {
        const std::string hits = hitsAnswer(R"([{"_source":{"nodeId":"A","name":"a","path":"r/a","nodeType":"Folder"}},
            {"_id":"no source"},{"_source":{"nodeId":"B","name":"b","path":"r/b","nodeType":"Document"}}])");
        answerJson("POST", "search", kAllPath, 200, hits);
        answerJson("POST", "search", kRepoPath, 200, hits);
    }

    // The query sent by the only request, with the endpoint checked.
    std::string sentQuery(const std::string& expectedPath)
    {
        const auto request = onlyRequest();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, expectedPath);
        // The expected Content-Length is derived from the received body, so headers are checked
        // without fixing the query text twice.
        EXPECT_EQ(request.headerLines, headerLines("search", {tokenLine(), "Content-Type: application/json"},
                                                   {"Content-Length: " + std::to_string(request.body.size())}));
        return request.body;
    }
};

// The cases show that a slash cuts the text to its first part, so "/a/b" gives "" and "repo/a/b"
// gives "repo". A part made of a 14-character prefix, one dash and a non-empty tail reduces to the
// prefix. A 13-character prefix, a second dash, or an empty tail leave the text whole.
TEST(SearchRootTest, RepositoryOfNodeIdOrPath)
{
    struct Case {
        const char* text;
        const char* root;
    };
    const Case cases[] = {
        {"abcdefghij0123-xyz", "abcdefghij0123"},
        {"abcdefghij0123-", "abcdefghij0123-"},
        {"abcdefghij012-xyz", "abcdefghij012-xyz"},
        {"abcdefghij0123-x-y", "abcdefghij0123-x-y"},
        {"abcdefghij0123-x/y", "abcdefghij0123"},
        {"repo/a/b", "repo"},
        {"/a/b", ""},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Search::getRoot(c.text), c.root) << c.text;
}

// A node ID with a 14-character repository prefix selects that repository's endpoint. The query
// matches parentNodeId against the full ID and asks for the four standard fields.
TEST_F(SearchWireTest, ChildrenOfANodeIdSearchItsRepository)
{
    const auto ret = factory.Search()->GetChildren(std::string(kRepoId) + "-77");
    EXPECT_EQ(ret.httpCode, 200);
    ASSERT_EQ(ret.value.size(), 2u); // the hit without "_source" is skipped
    EXPECT_EQ(ret.value[1].nodeId, "B");
    EXPECT_EQ(ret.value[1].name, "b");
    EXPECT_EQ(ret.value[1].path, "r/b");
    EXPECT_EQ(ret.value[1].nodeType, "Document");
    EXPECT_EQ(sentQuery(kRepoPath),
              R"({"_source":["nodeId","path","name","nodeType"],"from":0,"query":{"bool":{"must":[{"term":)"
              R"({"parentNodeId":"abcdefghij0123-77"}}]}},"size":512})");
}

// A path starting with "/" has an empty root, which selects the all-repositories endpoint.
TEST_F(SearchWireTest, ChildrenOfARootedPathSearchAllRepositories)
{
    factory.Search()->GetChildren("/a/b");
    EXPECT_EQ(sentQuery(kAllPath),
              R"({"_source":["nodeId","path","name","nodeType"],"from":0,"query":{"bool":{"must":[{"term":)"
              R"({"parentNodeId":"/a/b"}}]}},"size":512})");
}

// Resources are children with one more must term on nodeType "Resource".
TEST_F(SearchWireTest, ResourcesAddTheNodeTypeTerm)
{
    factory.Search()->GetResources(std::string(kRepoId) + "-1");
    EXPECT_EQ(sentQuery(kRepoPath),
              R"({"_source":["nodeId","path","name","nodeType"],"from":0,"query":{"bool":{"must":[{"term":)"
              R"({"parentNodeId":"abcdefghij0123-1"}},{"term":{"nodeType":"Resource"}}]}},"size":512})");
}

// from and size pass through as 10 and 20. Extra term pairs follow the path.tree term in must.
// total is written from hits.total, 1234. "myrepo/a" selects the endpoint for "myrepo".
TEST_F(SearchWireTest, RecursiveListingWithoutTypesHasNoShould)
{
    answerJson("POST", "search", "/_kivo/search/nodes/repo/myrepo/_search", 200, hitsAnswer("[]", "1234"));
    uint64_t total = 0;
    const auto ret = factory.Search()->LSRecursive("myrepo/a", {}, 10, 20, {{"kc_s@k", "v"}}, &total);
    EXPECT_EQ(ret.httpCode, 200);
    EXPECT_EQ(total, 1234u);
    EXPECT_EQ(sentQuery("/_kivo/search/nodes/repo/myrepo/_search"),
              R"({"_source":["nodeId","path","name","nodeType"],"from":10,"query":{"bool":{"must":[{"term":)"
              R"({"path.tree":"myrepo/a"}},{"term":{"kc_s@k":"v"}}]}},"size":20})");
}

// Types go into should with minimum_should_match 1, so a hit needs at least one of them. A null
// total pointer is accepted.
TEST_F(SearchWireTest, RecursiveListingWithTypesNeedsOneOfThem)
{
    factory.Search()->LSRecursive("/x", {"Folder", "Document"}, 0, 5, {}, nullptr);
    EXPECT_EQ(sentQuery(kAllPath),
              R"({"_source":["nodeId","path","name","nodeType"],"from":0,"query":{"bool":{"minimum_should_match":1,)"
              R"("must":[{"term":{"path.tree":"/x"}}],"should":[{"term":{"nodeType":"Folder"}},)"
              R"({"term":{"nodeType":"Document"}}]}},"size":5})");
}

// Extra fields are appended to _source after the standard four, and each one appears in fields. A
// string is kept, while the number 7 and the absent kc_s@c both become "".
TEST_F(SearchWireTest, RecursiveListingWithExtraFields)
{
    answerJson("POST", "search", kAllPath, 200, hitsAnswer(R"([{"_source":{"nodeId":"A","kc_s@a":"x","kc_s@b":7}}])"));
    const auto ret = factory.Search()->LSRecursiveEx("/x", {"Site"}, {"kc_s@a", "kc_s@b", "kc_s@c"}, 0, 3, {});
    ASSERT_EQ(ret.value.size(), 1u);
    EXPECT_EQ(ret.value[0].fields, nlohmann::json({{"kc_s@a", "x"}, {"kc_s@b", ""}, {"kc_s@c", ""}}));
    EXPECT_EQ(sentQuery(kAllPath),
              R"({"_source":["nodeId","path","name","nodeType","kc_s@a","kc_s@b","kc_s@c"],"from":0,"query":)"
              R"({"bool":{"minimum_should_match":1,"must":[{"term":{"path.tree":"/x"}}],"should":[{"term":)"
              R"({"nodeType":"Site"}}]}},"size":3})");
}

// With no terms, must is still sent as an empty array.
TEST_F(SearchWireTest, SearchAllWithoutTermsSendsAnEmptyMust)
{
    const auto ret = factory.Search()->SearchAll({}, 0, 100);
    EXPECT_EQ(ret.value.size(), 2u);
    EXPECT_EQ(sentQuery(kAllPath),
              R"({"_source":["nodeId","path","name","nodeType"],"from":0,"query":{"bool":{"must":[]}},"size":100})");
}

// An empty repository selects the all-repositories endpoint, and the given must array is used
// unchanged.
TEST_F(SearchWireTest, SearchWithGivenRepositoryAndMust)
{
    factory.Search()->SearchWith("", nlohmann::json::array({Search::Term("a", "b")}));
    EXPECT_EQ(sentQuery(kAllPath), R"({"_source":["nodeId","path","name","nodeType"],"from":0,"query":{"bool":)"
                                   R"({"must":[{"term":{"a":"b"}}]}},"size":512})");
}

// AncestorPaths cuts at each slash and excludes the path itself: "/a/b/c" gives "", "/a" and
// "/a/b", while "r" gives none. The query matches any ancestor with "terms", followed by the extra
// terms. With no ancestors the terms list stays present but empty.
TEST_F(SearchWireTest, AncestorsAreEveryProperPrefix)
{
    EXPECT_EQ(Search::AncestorPaths("/a/b/c"), std::vector<std::string>({"", "/a", "/a/b"}));
    EXPECT_EQ(Search::AncestorPaths("r/a"), std::vector<std::string>({"r"}));
    EXPECT_TRUE(Search::AncestorPaths("r").empty());
    factory.Search()->SearchAncestors("/a/b/c", {"Site"}, {"kc_s@siteName"}, {{"k", "v"}});
    EXPECT_EQ(sentQuery(kAllPath),
              R"({"_source":["nodeId","path","name","nodeType","kc_s@siteName"],"from":0,"query":{"bool":)"
              R"({"minimum_should_match":1,"must":[{"terms":{"path":["","/a","/a/b"]}},{"term":{"k":"v"}}],)"
              R"("should":[{"term":{"nodeType":"Site"}}]}},"size":512})");
    server.clearRequests();
    factory.Search()->SearchAncestors("r", {}, {}, {});
    EXPECT_EQ(sentQuery(kAllPath), R"({"_source":["nodeId","path","name","nodeType"],"from":0,"query":{"bool":)"
                                   R"({"must":[{"terms":{"path":[]}}]}},"size":512})");
}

// Single lookups ask for size 1 and an empty _source list unless fields are given, and the whole
// _source is kept in source. GetNodeByPath and GetNodeByID select the repository endpoint from the
// root, while the job-ID lookup goes to the all-repositories endpoint.
TEST_F(SearchWireTest, SingleNodeLookups)
{
    const std::string path = std::string(kRepoId) + "/a";
    auto ret = factory.Search()->GetNodeByPath(path);
    ASSERT_TRUE(ret.value);
    EXPECT_EQ(ret.value->nodeId, "A");
    EXPECT_EQ(ret.value->source,
              nlohmann::json({{"nodeId", "A"}, {"name", "a"}, {"path", "r/a"}, {"nodeType", "Folder"}}));
    EXPECT_EQ(sentQuery(kRepoPath),
              R"({"_source":[],"from":0,"query":{"bool":{"must":[{"term":{"path":"abcdefghij0123/a"}}]}},"size":1})");

    server.clearRequests();
    factory.Search()->GetNodeByID(std::string(kRepoId) + "-9");
    EXPECT_EQ(sentQuery(kRepoPath), R"({"_source":[],"from":0,"query":{"bool":{"must":[{"term":)"
                                    R"({"nodeId":"abcdefghij0123-9"}}]}},"size":1})");

    server.clearRequests();
    factory.Search()->GetNodeByOrraJID("J-1", {"kc_s@x", "nodeId"});
    EXPECT_EQ(sentQuery(kAllPath), R"({"_source":["kc_s@x","nodeId"],"from":0,"query":{"bool":{"must":[{"term":)"
                                   R"({"kc_s@OrraJob-JID":"J-1"}}]}},"size":1})");
}

// No hits, unparsable text, an object total, or a non-200 status each give an empty value with no
// exception and with the status kept. This differs from the list searches, which set the exception
// for such answers.
TEST_F(SearchWireTest, SingleNodeLookupFailuresAreJustEmpty)
{
    struct Case {
        int status;
        std::string body;
    };
    const Case cases[] = {
        {200, hitsAnswer("[]", "0")},
        {200, "not json"},
        {200, R"({"hits":{"total":{"value":1},"hits":[{"_source":{}}]}})"},
        {404, hitsAnswer(R"([{"_source":{"nodeId":"A"}}])")},
    };
    for (const auto& c : cases) {
        answerJson("POST", "search", kAllPath, c.status, c.body);
        const auto ret = factory.Search()->GetNodeByPath("/a");
        EXPECT_EQ(ret.httpCode, c.status) << c.body;
        EXPECT_FALSE(ret.value) << c.body;
        EXPECT_FALSE(ret.exception) << c.body;
    }
}

// hits may be an array or an object, and unusable entries are skipped. A body without hits gives 0
// entries. A total that is an object, a string or missing, or a hits value that is an array, sets
// the exception, while wrong-typed fields inside _source do not.
TEST_F(SearchWireTest, HitDecodingRules)
{
    struct Case {
        std::string body;
        size_t count;
        bool exception;
    };
    const Case cases[] = {
        {hitsAnswer(R"([{"_source":{}},{"x":1},5,{"_source":"s"}])"), 2, false},
        {hitsAnswer(R"({"first":{"_source":{}},"second":{"_source":{}}})"), 2, false},
        {R"({"hits":{"total":3}})", 0, false},
        {R"({"other":1})", 0, false},
        {"[]", 0, false},
        {R"({"hits":{"total":{"value":2},"hits":[{"_source":{}}]}})", 0, true},
        {R"({"hits":{"total":"2","hits":[{"_source":{}}]}})", 0, true},
        {R"({"hits":{"hits":[{"_source":{}}]}})", 0, true},
        {R"({"hits":[1]})", 0, true},
        {hitsAnswer(R"([{"_source":{"nodeId":5,"name":null}}])"), 1, false},
        {"{\"hits\":{\"total\":1,\"hits\":[{\"_source\":", 0, true},
    };
    for (const auto& c : cases) {
        answerJson("POST", "search", kAllPath, 200, c.body);
        const auto ret = factory.Search()->SearchAll({}, 0, 10);
        EXPECT_EQ(ret.httpCode, 200);
        EXPECT_EQ(ret.value.size(), c.count) << c.body;
        EXPECT_EQ(ret.exception.has_value(), c.exception) << c.body;
    }
}

// The must term on nodeType uses the {"value":...} form, and each application type becomes a
// should term. An applicationType string becomes a one-element list, an array of strings becomes
// the list, and any other type gives an empty list.
TEST_F(SearchWireTest, SitesQueryAndApplicationTypes)
{
    answerJson("POST", "search", kAllPath, 200,
               hitsAnswer(R"([{"_source":{"nodeId":"S1","kc_s@siteName":"one","kc_id@repo-repositoryID":"R",)"
                          R"("kc_s@title":"T","kc_s@applicationType":"Print"}},)"
                          R"({"_source":{"nodeId":"S2","kc_s@applicationType":["A","B"]}},)"
                          R"({"_source":{"nodeId":"S3","kc_s@applicationType":7}}])"));
    const auto ret = factory.Search()->GetSites({"Print", "Web"});
    EXPECT_FALSE(ret.exception);
    ASSERT_EQ(ret.value.size(), 3u);
    EXPECT_EQ(ret.value[0].siteName, "one");
    EXPECT_EQ(ret.value[0].repositoryID, "R");
    EXPECT_EQ(ret.value[0].title, "T");
    EXPECT_EQ(ret.value[0].applicationTypes, std::vector<std::string>{"Print"});
    EXPECT_EQ(ret.value[1].applicationTypes, std::vector<std::string>({"A", "B"}));
    EXPECT_TRUE(ret.value[2].applicationTypes.empty());
    EXPECT_EQ(sentQuery(kAllPath),
              R"({"_source":["nodeId","path","name","nodeType","kc_s@siteName","kc_s@title",)"
              R"("kc_id@repo-repositoryID","kc_s@applicationType"],"from":0,"query":{"bool":{"minimum_should_match":1,)"
              R"("must":[{"term":{"nodeType":{"value":"Site"}}}],"should":[{"term":{"kc_s@applicationType":"Print"}},)"
              R"({"term":{"kc_s@applicationType":"Web"}}]}},"size":512})");

    // An array holding a non-string sets the exception. S1, decoded before it, is kept, and S2 is
    // dropped.
    answerJson("POST", "search", kAllPath, 200,
               hitsAnswer(
                   R"([{"_source":{"nodeId":"S1"}},{"_source":{"nodeId":"S2","kc_s@applicationType":["A",1]}}])"));
    const auto broken = factory.Search()->GetSites({});
    EXPECT_TRUE(broken.exception);
    ASSERT_EQ(broken.value.size(), 1u);
    EXPECT_EQ(broken.value[0].nodeId, "S1");
}

// Each root gets a should term on a fixed account path below it, and must is empty. size equals
// the number of roots, 3, so one hit per root fits.
TEST_F(SearchWireTest, OrganizationInfoAsksForOneHitPerRoot)
{
    answerJson("POST", "search", kAllPath, 200,
               hitsAnswer(R"([{"_source":{"nodeId":"O","kc_id@repo-repositoryID":"R","kc_s@readableName":"Acme",)"
                          R"("kc_s@companyCode":"AC","kc_id@repo-accountNumber":"42"}}])"));
    const auto ret = factory.Search()->GetOrganizationInfo({"r1", "r2", "r3"});
    ASSERT_EQ(ret.value.size(), 1u);
    const auto& o = ret.value[0];
    EXPECT_EQ(std::vector<std::string>({o.nodeId, o.repositoryID, o.readableName, o.companyCode, o.accountNumber}),
              std::vector<std::string>({"O", "R", "Acme", "AC", "42"}));
    EXPECT_EQ(sentQuery(kAllPath),
              R"({"_source":["nodeId","path","name","nodeType","kc_s@companyCode","kc_s@readableName",)"
              R"("kc_id@repo-accountNumber","kc_id@repo-repositoryID"],"from":0,"query":{"bool":{)"
              R"("minimum_should_match":1,"must":[],"should":[{"term":{"path":"r1/KC:Setup/KivoCloudAccount"}},)"
              R"({"term":{"path":"r2/KC:Setup/KivoCloudAccount"}},{"term":{"path":"r3/KC:Setup/KivoCloudAccount"}}]}},)"
              R"("size":3})");
}

// The body is fixed text with spaces, unlike the compact sorted queries. The {"x":1} entry is
// skipped, the first hit with a _source is decoded, and the later "second" is ignored.
TEST_F(SearchWireTest, UserByOktaIdUsesTheFixedBody)
{
    answerJson("POST", "search", kAllPath, 200,
               hitsAnswer(R"([{"x":1},{"_source":{"kc_s@email":"e","kc_s@surName":"s","kc_s@firstName":"f",)"
                          R"("kc_s@displayName":"d","kc_s@userid":"00u1"}},{"_source":{"kc_s@email":"second"}}])"));
    const auto ret = factory.Search()->GetUserInfoByOktaID("00u1");
    EXPECT_EQ(ret.httpCode, 200);
    const auto& u = ret.value;
    EXPECT_EQ(std::vector<std::string>({u.email, u.surName, u.firstName, u.displayName, u.userid}),
              std::vector<std::string>({"e", "s", "f", "d", "00u1"}));
    EXPECT_EQ(sentQuery(kAllPath), R"({ "query": { "term" : { "kc_s@userid" : "00u1"} } })");

    // A quote in the ID stays inside the JSON string.
    server.clearRequests();
    factory.Search()->GetUserInfoByOktaID("a\"b\\c");
    // The backslash is escaped as well as the quote.
    EXPECT_EQ(sentQuery(kAllPath), R"({ "query": { "term" : { "kc_s@userid" : "a\"b\\c"} } })");
}

// The answer is decoded whatever the status: a 404 error body gives an empty user with no
// exception, and a 500 with hits is decoded. hits may be an object, a hits array gives an empty
// user, and only unparsable text sets the exception.
TEST_F(SearchWireTest, UserByOktaIdDecodesWhateverTheStatus)
{
    struct Case {
        int status;
        const char* body;
        bool exception;
        const char* email;
    };
    const Case cases[] = {
        {404, R"({"error":"no index"})", false, ""},
        {500, R"({"hits":{"hits":[{"_source":{"kc_s@email":"e"}}]}})", false, "e"},
        {200, R"({"hits":{"total":{"value":1},"hits":{"k":{"_source":{"kc_s@email":"o"}}}}})", false, "o"},
        {200, "<html>", true, ""},
        {200, R"({"hits":[]})", false, ""},
    };
    for (const auto& c : cases) {
        answerJson("POST", "search", kAllPath, c.status, c.body);
        const auto ret = factory.Search()->GetUserInfoByOktaID("u");
        EXPECT_EQ(ret.httpCode, c.status) << c.body;
        EXPECT_EQ(ret.exception.has_value(), c.exception) << c.body;
        EXPECT_EQ(ret.value.email, c.email) << c.body;
    }
}

// 512 is the size seen in the queries above that give none, and SetPageSize replaces it.
TEST(SearchPageSizeTest, DefaultsTo512)
{
    Search search(std::make_shared<const CloudConfig>("d", "t"));
    EXPECT_EQ(search.PageSize(), 512u);
    search.SetPageSize(3);
    EXPECT_EQ(search.PageSize(), 3u);
}
