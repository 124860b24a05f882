/*
 * Integration tests that exercise the shared development cloud end to end over HTTPS, one behavior
 * per test. The fixture gets the shared cloud once per suite with an extra "eu" domain, and before
 * every test checks that it runs and resets it to its seed data, so tests do not depend on each
 * other's order. Each test gets tokens from the launcher or through the sign-in pages, sends
 * requests with its own CurlClient, and checks status codes and JSON bodies against the seeded
 * users, organizations, repositories and nodes. The tests cover sign-in and cookies, token
 * refusal, logout, folder operations, node references and locks, identity and preferences, search,
 * hop links, domain isolation and bad input.
 */
#include "tests/devcloud/CurlClient.h"
#include "tests/support/SharedCloud.h"

#include <gtest/gtest.h>

#include <memory>

using nlohmann::json;

namespace {

class DevcloudTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test is built, so sCloud is set before the http member
    // below reads it.
    static void SetUpTestSuite()
    {
        devcloud::DevcloudLauncher::Options options;
        options.domainNames = {"eu"};
        sCloud = &testsupport::sharedCloud(options);
    }
    void SetUp() override
    {
        ASSERT_TRUE(sCloud->running());
        // Every test starts from the seed state, so writes made by one test cannot change what
        // another sees.
        sCloud->resetState();
    }

    // name selects a domain, as with "eu"; the empty default selects the main domain.
    static std::string url(const std::string& label, const std::string& path, const std::string& name = "")
    {
        return sCloud->url(label, path, name);
    }
    // Built per test from the cloud's CA bundle, so requests verify the server certificate.
    CurlClient http{sCloud->caBundle()};
    static devcloud::DevcloudLauncher* sCloud;
};
devcloud::DevcloudLauncher* DevcloudTest::sCloud = nullptr;

// Keeps only the name=value pair before the first ';': "DIREVIDODEDE=abc; HttpOnly" gives
// "DIREVIDODEDE=abc", and a missing header gives an empty string.
std::string cookieFrom(const CurlAnswer& answer)
{
    std::string setCookie = answer.header("Set-Cookie");
    return setCookie.substr(0, setCookie.find(';'));
}

TEST_F(DevcloudTest, SignInPageSetsTheSessionCookieWhichIsExchangedForAToken)
{
    const std::string signIn = url("token-api", "/api/v1/token/generate");

    CurlAnswer first = http.get(signIn);
    // Without a session the token endpoint redirects to the login form with the original URL as
    // return target.
    ASSERT_EQ(first.status, 302);
    std::string loginUrl = first.header("Location");
    EXPECT_NE(loginUrl.find("/api/v1/token/login?return="), std::string::npos);

    CurlAnswer form = http.get(loginUrl);
    ASSERT_EQ(form.status, 200);
    for (const char* id : {"id=\"username\"", "id=\"password\"", "id=\"submit\""})
        EXPECT_NE(form.body.find(id), std::string::npos) << id;

    std::string ret = "return=" + signIn;
    CurlAnswer wrong = http.post(url("token-api", "/api/v1/token/login"), "username=alice&password=nope&" + ret, "",
                                 "application/x-www-form-urlencoded");
    // A wrong password must not hand out a session cookie.
    EXPECT_EQ(wrong.status, 401);
    EXPECT_TRUE(wrong.header("Set-Cookie").empty());

    CurlAnswer login = http.post(url("token-api", "/api/v1/token/login"), "username=alice&password=alice-pass&" + ret,
                                 "", "application/x-www-form-urlencoded");
    // A correct login redirects back to the return URL and sets an HttpOnly, Secure session
    // cookie.
    ASSERT_EQ(login.status, 302);
    EXPECT_EQ(login.header("Location"), signIn);
    std::string setCookie = login.header("Set-Cookie");
    EXPECT_EQ(setCookie.rfind("DIREVIDODEDE=", 0), 0u);
    EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(setCookie.find("Secure"), std::string::npos);
    std::string cookie = cookieFrom(login);

    CurlClient::Request page;
    page.url = signIn;
    page.cookies = cookie;
    // With the cookie, the GET now shows a page naming the signed-in user instead of redirecting.
    CurlAnswer signedIn = http.send(page);
    EXPECT_EQ(signedIn.status, 200);
    EXPECT_NE(signedIn.body.find("alice"), std::string::npos);

    // The exchange as the sign-in dialog makes it: an empty form post carrying only the cookie header.
    CurlClient::Request exchange;
    exchange.method = "POST";
    exchange.url = signIn;
    exchange.headers = {"Cookie: " + cookie};
    CurlAnswer tokenAnswer = http.send(exchange);
    ASSERT_EQ(tokenAnswer.status, 200);
    // The token comes as a JSON string, so at least two quotes and one character are needed before
    // the quotes are stripped.
    ASSERT_GE(tokenAnswer.body.size(), 3u);
    EXPECT_EQ(tokenAnswer.body.front(), '"');
    EXPECT_EQ(tokenAnswer.body.back(), '"');
    std::string token = tokenAnswer.body.substr(1, tokenAnswer.body.size() - 2);

    CurlAnswer session = http.get(url("proxy", "/session/current/info"), token);
    ASSERT_EQ(session.status, 200);
    EXPECT_EQ(session.json()["userInfo"]["user"]["profile"]["login"], "alice");

    exchange.headers = {"Cookie: DIREVIDODEDE=made-up"};
    // A cookie value the server never issued is refused.
    EXPECT_EQ(http.send(exchange).status, 401);
}

TEST_F(DevcloudTest, ProxyRefusesMissingAndWrongTokensWithJsonAndAServerHeader)
{
    // Both no token at all and an unknown token must be refused for both methods.
    for (const std::string& token : {std::string(), std::string("not-a-token")}) {
        for (const char* method : {"GET", "HEAD"}) {
            CurlClient::Request r;
            r.method = method;
            r.url = url("proxy", "/session/current/info");
            if (!token.empty())
                r.headers.push_back("KivoCloud-Token: " + token);
            CurlAnswer a = http.send(r);
            EXPECT_EQ(a.status, 401) << method << " " << token;
            EXPECT_FALSE(a.header("Server").empty());
            // HEAD answers have no body, so the JSON error is checked only for GET.
            if (std::string(method) == "GET") {
                EXPECT_EQ(a.json().value("error", ""), "unauthorized");
            }
        }
    }
    // The header the client sends for an empty token is "KivoCloud-Token:" with nothing after it.
    CurlClient::Request empty;
    empty.url = url("proxy", "/session/current/info");
    // In libcurl's header list syntax, a name followed by ';' sends that header with an empty
    // value.
    empty.headers = {"KivoCloud-Token;"};
    EXPECT_EQ(http.send(empty).status, 401);
}

TEST_F(DevcloudTest, LogoutEndsTheCurrentTokenAndLogoutAllEndsEveryOne)
{
    std::string a = sCloud->issueToken("alice");
    std::string b = sCloud->issueToken("alice");
    std::string c = sCloud->issueToken("alice");
    std::string bob = sCloud->issueToken("bob");

    CurlAnswer sessions = http.get(url("proxy", "/user/my/sessions"), a);
    ASSERT_EQ(sessions.status, 200);
    ASSERT_TRUE(sessions.json().is_array());
    // Only alice's three tokens are listed; bob's session belongs to another user.
    EXPECT_EQ(sessions.json().size(), 3u);
    for (const auto& s : sessions.json())
        for (const char* key : {"id", "logTag", "creationTime", "refreshTime"})
            EXPECT_TRUE(s[key].is_string()) << key;

    EXPECT_EQ(http.post(url("proxy", "/session/current/logout"), "", a).status, 200);
    EXPECT_EQ(http.get(url("proxy", "/session/current/info"), a).status, 401);
    EXPECT_EQ(http.get(url("proxy", "/session/current/info"), b).status, 200);

    // Logging out all sessions ends b and also c, but leaves bob's session alone.
    EXPECT_EQ(http.post(url("proxy", "/session/my/sessions/logout"), "", b).status, 200);
    EXPECT_EQ(http.get(url("proxy", "/session/current/info"), b).status, 401);
    EXPECT_EQ(http.get(url("proxy", "/session/current/info"), c).status, 401);
    EXPECT_EQ(http.get(url("proxy", "/session/current/info"), bob).status, 200);

    // The control host can bring a token back, for GUI tests that need a valid one again.
    sCloud->setTokenValid(c, true);
    EXPECT_EQ(http.get(url("proxy", "/session/current/info"), c).status, 200);
}

TEST_F(DevcloudTest, FolderLifecycleCreateConflictCopyMoveRenameDelete)
{
    std::string t = sCloud->issueToken("alice");
    const std::string folderBody = R"({"nodeType":"Folder","properties":{"type":"FOLDER"}})";
    // A node reference can be an id or a path; node builds the repo URL for either.
    auto node = [&](const std::string& ref) { return url("repo", "/NODE/v1/" + ref); };

    // overwrite=false makes an existing node at that path a conflict rather than a replacement.
    CurlAnswer created = http.put(node("ACMEREPO000001/Projects/Spring%20Campaign") + "?overwrite=false", folderBody,
                                  t);
    ASSERT_EQ(created.status, 200) << created.body;
    std::string id = created.json()["id"];
    EXPECT_EQ(created.json()["name"], "Spring Campaign");
    // The name is returned decoded, while the path keeps its percent escape.
    EXPECT_EQ(created.json()["path"], "ACMEREPO000001/Projects/Spring%20Campaign");
    // Ids start with the repository id and a dash, the first 15 characters here.
    EXPECT_EQ(id.substr(0, 15), "ACMEREPO000001-");

    CurlAnswer again = http.put(node("ACMEREPO000001/Projects/Spring%20Campaign") + "?overwrite=false", folderBody, t);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.json()["error"], "conflict");

    CurlAnswer info = http.get(node(id), t);
    ASSERT_EQ(info.status, 200);
    // The new folder's parent is the seeded Projects folder, by id.
    EXPECT_EQ(info.json()["parentId"], "ACMEREPO000001-projects");
    EXPECT_EQ(info.json()["nodeType"], "Folder");

    // A document with content inside, so that the copy carries content along.
    CurlAnswer doc = http.put(node("ACMEREPO000001/Projects/Spring%20Campaign/plan.txt") + "?overwrite=false",
                              R"({"nodeType":"Document","properties":{"type":"DOCUMENT"}})", t);
    ASSERT_EQ(doc.status, 200);

    // nodeName gives the copy a new name in the Library target.
    CurlAnswer copy = http.post(
        url("repo", "/NODE/COPY/v1/" + id),
        R"({"copyContent":true,"copyFilter":"true","copyProperties":true,"nodeName":"Spring Copy","targetERI":"ACMEREPO000001-library"})",
        t);
    ASSERT_EQ(copy.status, 200) << copy.body;
    EXPECT_EQ(copy.json()["path"], "ACMEREPO000001/Library/Spring%20Copy");
    // The document was copied along with the folder.
    EXPECT_EQ(http.get(node("ACMEREPO000001/Library/Spring%20Copy/plan.txt"), t).status, 200);
    std::string copyId = copy.json()["id"];
    EXPECT_NE(copyId, id);

    // Without nodeName the copy keeps "Spring Campaign", which already exists in Projects, so it
    // is a conflict.
    CurlAnswer sameName = http.post(
        url("repo", "/NODE/COPY/v1/" + id),
        R"({"copyContent":true,"copyFilter":"true","copyProperties":true,"targetERI":"ACMEREPO000001-projects"})", t);
    EXPECT_EQ(sameName.status, 409);

    CurlAnswer move = http.post(url("repo", "/NODE/MOVE/v0/" + copyId), R"({"targetERI":"ACMEREPO000001-empty"})", t);
    ASSERT_EQ(move.status, 200) << move.body;
    // Move and rename answer with the node id as a JSON string.
    EXPECT_EQ(move.body, "\"" + copyId + "\"");
    EXPECT_EQ(http.get(node("ACMEREPO000001/Projects/Empty/Spring%20Copy"), t).status, 200);
    EXPECT_EQ(http.get(node("ACMEREPO000001/Library/Spring%20Copy"), t).status, 404);

    // Empty lies below Projects, so this would move a folder into its own descendant and is
    // refused.
    CurlAnswer intoItself = http.post(url("repo", "/NODE/MOVE/v0/ACMEREPO000001-projects"),
                                      R"({"targetERI":"ACMEREPO000001-empty"})", t);
    EXPECT_EQ(intoItself.status, 400);

    CurlAnswer rename = http.post(url("repo", "/NODE/RENAME/v0/" + copyId), R"({"targetName":"a/b c"})", t);
    ASSERT_EQ(rename.status, 200);
    EXPECT_EQ(rename.body, "\"" + copyId + "\"");
    // A slash inside a name travels as %2F and stays one path part.
    CurlAnswer renamed = http.get(node("ACMEREPO000001/Projects/Empty/a%2Fb%20c"), t);
    ASSERT_EQ(renamed.status, 200);
    EXPECT_EQ(renamed.json()["name"], "a/b c");

    // Projects already holds a Brochure, so renaming the folder to that name clashes.
    CurlAnswer clash = http.post(url("repo", "/NODE/RENAME/v0/" + id), R"({"targetName":"Brochure"})", t);
    EXPECT_EQ(clash.status, 409);

    CurlAnswer removed = http.del(node(id), t);
    ASSERT_EQ(removed.status, 200);
    EXPECT_EQ(removed.json()["id"], id);
    EXPECT_EQ(http.get(node(id), t).status, 404);
    // Deleting a folder also removes what it contains.
    EXPECT_EQ(http.get(node("ACMEREPO000001/Projects/Spring%20Campaign/plan.txt"), t).status, 404);
    // A second delete of the same id finds nothing.
    EXPECT_EQ(http.del(node(id), t).status, 404);
}

TEST_F(DevcloudTest, NodeReferencesByIdPathAndUriAndRefusals)
{
    std::string t = sCloud->issueToken("bob");
    auto info = [&](const std::string& ref) { return http.get(url("repo", "/NODE/v1/" + ref), t); };
    // The same node is reached by id and by path; each lookup returns the other form.
    EXPECT_EQ(info("ACMEREPO000001-brochurepdf").json()["path"], "ACMEREPO000001/Projects/Brochure/brochure.pdf");
    EXPECT_EQ(info("ACMEREPO000001/Projects/Brochure/brochure.pdf").json()["id"], "ACMEREPO000001-brochurepdf");
    // A space in a path segment is sent as %20.
    EXPECT_EQ(info("ACMEREPO000001/Library/Swatches/house%20colors.ase").json()["id"], "ACMEREPO000001-housecolors");
    EXPECT_EQ(info("ACMEREPO000001").json()["nodeType"], "Root");
    // The seeded brochure's content is at version 1.
    EXPECT_EQ(info("ACMEREPO000001-brochurepdf").json()["content"]["content"]["version"], 1);

    EXPECT_EQ(info("ACMEREPO000001/Nope").status, 404);
    // An invalid percent escape and an empty path segment are bad requests, not missing nodes.
    EXPECT_EQ(info("ACMEREPO000001/bad%zzescape").status, 400);
    EXPECT_EQ(info("ACMEREPO000001//double").status, 400);
    // bob is not in Globex.
    EXPECT_EQ(info("GLOBEXREPO0001-cartons").status, 403);
    // No token at all is refused before any lookup.
    EXPECT_EQ(http.get(url("repo", "/NODE/v1/ACMEREPO000001-projects")).status, 401);

    // Locks: notes.txt is locked by bob in the seed; alice can neither lock it nor delete it.
    CurlAnswer locks = http.get(url("repo", "/LOCK/v1/ACMEREPO000001-notestxt"), t);
    ASSERT_EQ(locks.status, 200);
    // The lock map goes from lock id to the locking user's id.
    EXPECT_EQ(locks.json()["locks"]["lock-seed01"], "00ubob00000000000002");
    std::string alice = sCloud->issueToken("alice");
    // 423 marks the node as locked by another user, both for taking a lock and for deleting.
    EXPECT_EQ(http.put(url("repo", "/LOCK/v1/ACMEREPO000001-notestxt"), "", alice).status, 423);
    EXPECT_EQ(http.del(url("repo", "/NODE/v1/ACMEREPO000001-notestxt"), alice).status, 423);
    // Once bob releases his lock, alice can take one.
    EXPECT_EQ(http.del(url("repo", "/LOCK/v1/ACMEREPO000001-notestxt"), t).status, 200);
    EXPECT_EQ(http.put(url("repo", "/LOCK/v1/ACMEREPO000001-notestxt"), "", alice).status, 200);
    // The new lock's id is not known in advance, so the first entry's user is checked.
    EXPECT_EQ(http.get(url("repo", "/LOCK/v1/ACMEREPO000001-notestxt"), t).json()["locks"].begin().value(),
              "00ualice000000000001");
}

TEST_F(DevcloudTest, IdentityOrganizationsAndApplicationPreferences)
{
    std::string t = sCloud->issueToken("alice");
    CurlAnswer me = http.get(url("iam", "/rest/iam/getCurrentUserInfo"), t);
    ASSERT_EQ(me.status, 200);
    // alice's account points to the Acme repository and organization 100001.
    EXPECT_EQ(me.json()["repoid"], "ACMEREPO000001");
    EXPECT_EQ(me.json()["organizationID"], "100001");

    CurlAnswer orgs = http.get(url("iam", "/rest/V3/iam/organizations?subscriptionFree=true&hasUserNode=true"), t);
    ASSERT_EQ(orgs.status, 200);
    // alice belongs to both seeded organizations, in the V3 and the V2 listing.
    ASSERT_EQ(orgs.json()["data"].size(), 2u);
    EXPECT_EQ(http.get(url("iam", "/rest/V2/iam/organizations"), t).json()["data"].size(), 2u);
    EXPECT_EQ(http.get(url("iam", "/rest/iam/organizations/100002"), t).json()["readableName"], "Globex Packaging");
    // bob is not a member of organization 100002, so its details are refused.
    EXPECT_EQ(http.get(url("iam", "/rest/iam/organizations/100002"), sCloud->issueToken("bob")).status, 403);

    const std::string prefs = url("iam", "/rest/iam/organizations/100001/users/applicationPreferences");
    CurlClient::Request patch;
    patch.method = "PATCH";
    patch.url = prefs + "/quillbox";
    patch.body = R"({"zoom":2})";
    patch.headers = {"KivoCloud-Token: " + t, "Content-Type: application/json"};
    // Patching preferences that do not exist yet is not found; they must be created first by POST.
    EXPECT_EQ(http.send(patch).status, 404);
    EXPECT_EQ(http.get(prefs + "/quillbox", t).status, 404);
    CurlAnswer created = http.post(prefs, R"({"applicationName":"quillbox","preferences":{"zoom":2}})", t);
    ASSERT_EQ(created.status, 200);
    patch.body = R"({"theme":"dark"})";
    CurlAnswer patched = http.send(patch);
    ASSERT_EQ(patched.status, 200);
    // PATCH merges keys: theme is added and the earlier zoom stays.
    EXPECT_EQ(patched.json()["preferences"], json({{"theme", "dark"}, {"zoom", 2}}));
    EXPECT_EQ(http.get(prefs + "/quillbox", t).json()["preferences"]["theme"], "dark");
    EXPECT_EQ(http.del(prefs + "/quillbox", t).status, 200);
    EXPECT_EQ(http.get(prefs + "/quillbox", t).status, 404);
}

TEST_F(DevcloudTest, SearchPathTreeTermsShouldAndSourceLists)
{
    std::string t = sCloud->issueToken("alice");
    auto search = [&](const json& query, const std::string& repo = "") {
        std::string endpoint = repo.empty() ? "/_kivo/search/nodes/all/_search"
                                            : "/_kivo/search/nodes/repo/" + repo + "/_search";
        return http.post(url("search", endpoint), query.dump(), t);
    };
    // Collects each hit's path in answer order, or an empty string where _source has none.
    auto paths = [](const CurlAnswer& a) {
        std::vector<std::string> out;
        json j = a.json();
        for (const auto& hit : j["hits"]["hits"])
            out.push_back(hit["_source"].value("path", ""));
        return out;
    };
    const json base = json::array({"nodeId", "path", "name", "nodeType"});

    json tree = {{"_source", base},
                 {"from", 0},
                 {"size", 512},
                 {"query",
                  {{"bool",
                    {{"must", json::array({{{"term", {{"path.tree", "ACMEREPO000001/Projects/Brochure"}}}}})}}}}}};
    CurlAnswer a = search(tree);
    ASSERT_EQ(a.status, 200) << a.body;
    // path.tree matches the folder itself and everything below it: Brochure plus its three files.
    EXPECT_EQ(a.json()["hits"]["total"], 4);
    EXPECT_EQ(paths(a), (std::vector<std::string>{"ACMEREPO000001/Projects/Brochure",
                                                  "ACMEREPO000001/Projects/Brochure/brochure.pdf",
                                                  "ACMEREPO000001/Projects/Brochure/cover.png",
                                                  "ACMEREPO000001/Projects/Brochure/notes.txt"}));

    // should with minimum_should_match: only folders below Projects.
    tree["query"]["bool"]["must"] = json::array({{{"term", {{"path.tree", "ACMEREPO000001/Projects"}}}}});
    tree["query"]["bool"]["should"] = json::array(
        {{{"term", {{"nodeType", "Folder"}}}}, {{"term", {{"nodeType", "FOLDER"}}}}});
    tree["query"]["bool"]["minimum_should_match"] = 1;
    EXPECT_EQ(paths(search(tree)),
              (std::vector<std::string>{"ACMEREPO000001/Projects", "ACMEREPO000001/Projects/Brochure",
                                        "ACMEREPO000001/Projects/Empty"}));

    // terms, and paging with the total of all matches.
    json terms = {
        {"_source", base},
        {"from", 1},
        {"size", 1},
        {"query",
         {{"bool",
           {{"must",
             json::array({{{"terms", {{"path", {"ACMEREPO000001/Library", "ACMEREPO000001/Projects", "x"}}}}}})}}}}}};
    CurlAnswer page = search(terms);
    // total counts all matches: "x" matches nothing, so two, while from 1 and size 1 return only
    // the second hit.
    EXPECT_EQ(page.json()["hits"]["total"], 2);
    EXPECT_EQ(paths(page), std::vector<std::string>{"ACMEREPO000001/Projects"});

    // Sites with the long "value" form and application types in should; extra _source fields.
    json sites = {{"_source", {"nodeId", "kc_s@siteName", "kc_s@applicationType"}},
                  {"from", 0},
                  {"size", 512},
                  {"query",
                   {{"bool",
                     {{"must", json::array({{{"term", {{"nodeType", {{"value", "Site"}}}}}}})},
                      {"should", json::array({{{"term", {{"kc_s@applicationType", "orra"}}}}})},
                      {"minimum_should_match", 1}}}}}};
    CurlAnswer siteHits = search(sites);
    ASSERT_EQ(siteHits.json()["hits"]["total"], 2);
    json siteJson = siteHits.json();
    for (const auto& hit : siteJson["hits"]["hits"]) {
        // Only the listed _source fields come back, so path is absent here.
        EXPECT_FALSE(hit["_source"].contains("path"));
        EXPECT_TRUE(hit["_source"].contains("kc_s@siteName"));
    }

    // An empty _source list returns the whole document; the repository endpoint searches one repository.
    json byPath = {{"_source", json::array()},
                   {"from", 0},
                   {"size", 1},
                   {"query", {{"bool", {{"must", json::array({{{"term", {{"path", "GLOBEXREPO0001"}}}}})}}}}}};
    CurlAnswer root = search(byPath, "GLOBEXREPO0001");
    ASSERT_EQ(root.json()["hits"]["hits"].size(), 1u);
    EXPECT_EQ(root.json()["hits"]["hits"][0]["_source"]["kc_id@repo-accountNumber"], "100002");
    // The repository endpoint limits search to that repository, so the Globex root path matches
    // nothing in Acme.
    EXPECT_EQ(search(byPath, "ACMEREPO000001").json()["hits"]["total"], 0);
    // bob has no access to the Globex repository, so searching it is refused.
    EXPECT_EQ(http.post(url("search", "/_kivo/search/nodes/repo/GLOBEXREPO0001/_search"), byPath.dump(),
                        sCloud->issueToken("bob"))
                  .status,
              403);

    // Organization setup nodes and the fixed user lookup body.
    json setup = {{"_source", {"kc_s@readableName"}},
                  {"from", 0},
                  {"size", 2},
                  {"query",
                   {{"bool",
                     {{"must", json::array()},
                      {"should", json::array({{{"term", {{"path", "ACMEREPO000001/KC:Setup/KivoCloudAccount"}}}},
                                              {{"term", {{"path", "GLOBEXREPO0001/KC:Setup/KivoCloudAccount"}}}}})},
                      {"minimum_should_match", 1}}}}}};
    EXPECT_EQ(search(setup).json()["hits"]["total"], 2);
    // A bare term query with no bool wrapper is accepted as well.
    CurlAnswer user = http.post(url("search", "/_kivo/search/nodes/all/_search"),
                                R"({ "query": { "term" : { "kc_s@userid" : "00ubob00000000000002"} } })", t);
    ASSERT_EQ(user.status, 200);
    EXPECT_EQ(user.json()["hits"]["hits"][0]["_source"]["kc_s@email"], "bob@acme.example");

    // An unsupported query kind and a truncated JSON body are both bad requests.
    EXPECT_EQ(http.post(url("search", "/_kivo/search/nodes/all/_search"), R"({"query":{"fuzzy":{}}})", t).status, 400);
    EXPECT_EQ(http.post(url("search", "/_kivo/search/nodes/all/_search"), R"({"query":)", t).status, 400);
}

TEST_F(DevcloudTest, HopLinkSignsTheBrowserInOnTheTargetHost)
{
    std::string t = sCloud->issueToken("alice");
    // The client sends the target reduced to "//<label><path>", the domain removed.
    CurlAnswer hop = http.post(url("token-api", "/api/v1/hop/generate?force=true"),
                               R"({"recover":"//orra/appconnector/save","target":"//orra/appconnector/save"})", t);
    ASSERT_EQ(hop.status, 200) << hop.body;
    std::string link = hop.json()["link"];
    EXPECT_EQ(link.rfind(url("orra", "/__hop/"), 0), 0u) << link;

    CurlAnswer visit = http.get(link);
    // Visiting the link trades it for a session cookie on that host and redirects to the target
    // path.
    ASSERT_EQ(visit.status, 302);
    EXPECT_EQ(visit.header("Location"), url("orra", "/appconnector/save"));
    std::string cookie = cookieFrom(visit);
    ASSERT_EQ(cookie.rfind("DIREVIDODEDE=", 0), 0u);

    CurlClient::Request page;
    page.url = visit.header("Location");
    page.cookies = cookie;
    CurlAnswer browser = http.send(page);
    ASSERT_EQ(browser.status, 200);
    // The signed-in page lists the user's folders as picks and carries the scripts the page uses
    // to pass a selection back.
    EXPECT_NE(browser.body.find("id=\"pick-ACMEREPO000001-projects\""), std::string::npos);
    EXPECT_NE(browser.body.find("setSelection"), std::string::npos);
    EXPECT_NE(browser.body.find("postMessageListener"), std::string::npos);

    // Without a session the asset browser sends the browser to the sign-in form.
    EXPECT_EQ(http.get(url("orra", "/sites/acme-jobs/appconnector/save")).status, 302);
    // Making a hop link needs a token, and an empty target is refused.
    EXPECT_EQ(http.post(url("token-api", "/api/v1/hop/generate"), R"({"target":"//orra/x"})").status, 401);
    EXPECT_EQ(http.post(url("token-api", "/api/v1/hop/generate"), R"({"target":""})", t).status, 400);
    // An unknown hop id is not found.
    EXPECT_EQ(http.get(url("orra", "/__hop/unknown")).status, 404);
}

TEST_F(DevcloudTest, DomainsKeepTheirOwnTokensAndData)
{
    std::string t = sCloud->issueToken("alice");
    std::string eu = sCloud->issueToken("alice", "eu");
    EXPECT_EQ(http.get(url("proxy", "/session/current/info"), t).status, 200);
    // A token from the main domain is refused on the eu domain, and the reverse holds for the eu
    // token.
    EXPECT_EQ(http.get(url("proxy", "/session/current/info", "eu"), t).status, 401);
    EXPECT_EQ(http.get(url("proxy", "/session/current/info", "eu"), eu).status, 200);

    ASSERT_EQ(http.put(url("repo", "/NODE/v1/ACMEREPO000001/OnlyHere?overwrite=false"),
                       R"({"nodeType":"Folder","properties":{"type":"FOLDER"}})", t)
                  .status,
              200);
    // A folder created on the main domain does not exist on eu, so each domain keeps its own data.
    EXPECT_EQ(http.get(url("repo", "/NODE/v1/ACMEREPO000001/OnlyHere", "eu"), eu).status, 404);
}

TEST_F(DevcloudTest, BadInputGetsJsonErrorsNotCrashes)
{
    std::string t = sCloud->issueToken("alice");
    // A body that is not valid JSON gives 400 with a JSON error code.
    CurlAnswer malformed = http.put(url("repo", "/NODE/v1/ACMEREPO000001/X?overwrite=false"), "{nodeType:", t);
    EXPECT_EQ(malformed.status, 400);
    EXPECT_EQ(malformed.json()["error"], "malformed_json");

    CurlAnswer unknown = http.get(url("repo", "/NOPE"), t);
    EXPECT_EQ(unknown.status, 404);
    // Even an unknown route answers with a JSON object.
    EXPECT_TRUE(unknown.json().is_object());

    CurlAnswer badHost = http.get("https://nosuch.localhost:" + std::to_string(sCloud->port()) + "/");
    // The certificate does not name unknown hosts, so the client stops at TLS already.
    EXPECT_NE(badHost.code, CURLE_OK);

    // One byte above 16 MiB is refused with 413 and a JSON error.
    std::string big(16 * 1024 * 1024 + 1, 'x');
    CurlAnswer tooBig = http.post(url("repo", "/NODE/MOVE/v0/ACMEREPO000001-projects"), big, t);
    EXPECT_EQ(tooBig.status, 413);
    EXPECT_EQ(tooBig.json()["error"], "payload_too_large");

    // Valid JSON with a wrong type or shape is still a bad request.
    EXPECT_EQ(http.post(url("repo", "/NODE/MOVE/v0/ACMEREPO000001-projects"), R"({"targetERI":5})", t).status, 400);
    EXPECT_EQ(http.post(url("repo", "/NODE/COPY/v1/ACMEREPO000001-projects"), R"([1,2])", t).status, 400);
    // After all the bad input the same token still works.
    EXPECT_EQ(http.get(url("proxy", "/session/current/info"), t).status, 200);
}

} // namespace
