/*
 * Runs one end-to-end pass against a shared development cloud. It probes the service, signs a user
 * in through the login form to get an API token, then drives session, identity, repository,
 * search, hop and preference calls with that token. headerValue and exchangeToken do the sign-in
 * with plain CurlWrapper requests before any Factory exists. The fixture clears the certificate
 * file and proxy variables for each test and resets the cloud's state first, so the folders and
 * documents made here start absent. Steps build on each other: ids from creation and lookups feed
 * the copy, move, lock and delete calls that follow.
 */
#include "cloudapi/CloudOperator.h"
#include "cloudapi/FS.h"
#include "cloudapi/Factory.h"
#include "cloudapi/ServiceAvailability.h"
#include "http/CurlWrapper.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/SharedCloud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace KivoCloudAPI;

namespace {

// Returns the value of the first line whose name matches exactly and case-sensitively, followed
// directly by a colon, with leading spaces after it removed. It returns empty when no line
// matches. A trailing CR is stripped first, so both CRLF and LF headers work.
std::string headerValue(const std::string& header, const std::string& name)
{
    std::string::size_type start = 0;
    while (start < header.size()) {
        auto end = header.find('\n', start);
        if (end == std::string::npos)
            end = header.size();
        std::string line = header.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The size check leaves room for the colon, and the comparison starts at column 0, so a
        // longer name that merely ends in the same text does not match.
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':')
            return line.substr(line.find_first_not_of(' ', name.size() + 1));
        start = end + 1;
    }
    return {};
}

// Signs in on the platform's page and exchanges the session cookie for an API token, as the sign-in dialog does.
std::string exchangeToken(const devcloud::DevcloudLauncher& cloud, const std::string& user, const std::string& password)
{
    const std::string signIn = cloud.url("token-api", "/api/v1/token/generate");
    CurlWrapper login(cloud.url("token-api", "/api/v1/token/login"));
    login.appendHeader("Content-Type: application/x-www-form-urlencoded");
    // The login form must answer with a 302 redirect. A transport failure or any other status
    // gives an empty token, which the caller's ASSERT catches.
    if (!login.post("username=" + user + "&password=" + password + "&return=" + signIn) || login.httpCode() != 302)
        return {};
    std::string cookie = headerValue(login.header(), "Set-Cookie");
    // Keeps only name=value and drops the cookie attributes after the first semicolon. The name
    // must then match the expected session cookie.
    cookie = cookie.substr(0, cookie.find(';'));
    if (cookie.rfind("DIREVIDODEDE=", 0) != 0)
        return {};
    CurlWrapper exchange(signIn);
    exchange.appendHeader("Cookie: " + cookie);
    // Posting an empty body with the session cookie to the generate endpoint must answer 200. Its
    // body goes through Repo::StripQuotes and becomes the token.
    if (!exchange.post(std::string()) || exchange.httpCode() != 200)
        return {};
    return Repo::StripQuotes(exchange.body());
}

} // namespace

// Each ScopedEnv given nullopt clears one variable for the test's duration. The cloud is one
// shared instance, so SetUp resets its state before every test.
class DevcloudIntegrationTest : public ::testing::Test {
protected:
    testsupport::ScopedEnv sslCertFile{"SSL_CERT_FILE", std::nullopt};
    testsupport::ScopedEnv httpsProxy{"https_proxy", std::nullopt};
    testsupport::ScopedEnv upperHttpsProxy{"HTTPS_PROXY", std::nullopt};
    testsupport::ScopedEnv allProxy{"ALL_PROXY", std::nullopt};
    devcloud::DevcloudLauncher& cloud = testsupport::sharedCloud();
    testsupport::TempDir dir;

    void SetUp() override { cloud.resetState(); }
};

TEST_F(DevcloudIntegrationTest, SignedInUserWorksWithTheRepository)
{
    // Points curl at the launcher's CA bundle for this test only.
    testsupport::ScopedEnv ca("CURL_CA_BUNDLE", cloud.caBundle());
    const std::string domain = cloud.domain();

    std::string serverName;
    EXPECT_TRUE(IsServiceAvailable(domain, &serverName));
    EXPECT_FALSE(serverName.empty());

    // Token exchange.
    const std::string token = exchangeToken(cloud, "alice", "alice-pass");
    ASSERT_FALSE(token.empty());
    const auto factory = std::make_shared<Factory>(domain, token);
    EXPECT_TRUE(factory->IsTokenValid().value);
    // A made-up token must be rejected, which shows the check is not always true.
    EXPECT_FALSE(Factory(domain, "made-up").IsTokenValid().value);

    // Session, user and organizations.
    const auto session = factory->Proxy()->CurrentSessionInfo();
    ASSERT_EQ(session.httpCode, 200) << ToErrorMessage(session);
    EXPECT_FALSE(session.exception);
    EXPECT_EQ(session.value.login, "alice");
    EXPECT_EQ(session.value.userid, "00ualice000000000001");
    EXPECT_EQ(session.value.mobilePhone, "+1 555 0101");
    const auto sessions = factory->Proxy()->Sessions();
    EXPECT_EQ(sessions.httpCode, 200) << ToErrorMessage(sessions);
    EXPECT_FALSE(sessions.exception);
    EXPECT_FALSE(sessions.value.empty());
    const auto user = factory->IAM()->GetCurrentUserInfo();
    ASSERT_EQ(user.httpCode, 200);
    EXPECT_EQ(user.value.repoid, "ACMEREPO000001");
    EXPECT_EQ(user.value.displayName, "Alice Anders");
    const auto orgs = factory->IAM()->GetOrganizations();
    ASSERT_EQ(orgs.httpCode, 200) << ToErrorMessage(orgs);
    std::vector<std::string> names;
    for (const auto& org : orgs.value)
        names.push_back(org.readableName);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, std::vector<std::string>({"Acme Print", "Globex Packaging"}));
    const auto org = factory->IAM()->GetOrganization("100002");
    EXPECT_EQ(org.value.repoid, "GLOBEXREPO0001");

    // A three-level folder, made once.
    const FS fs(factory);
    const std::string base = "ACMEREPO000001/Integration";
    // mkdir creates the missing levels and returns false once the path exists. The second call
    // therefore proves the first one made it.
    EXPECT_TRUE(fs.mkdir(base + "/Level 2/Level 3"));
    EXPECT_FALSE(fs.mkdir(base + "/Level 2/Level 3"));
    std::string type;
    // Given here with the space written as %20, pathExists reports the node type through the
    // optional pointer.
    EXPECT_TRUE(fs.pathExists(base + "/Level%202", &type));
    EXPECT_EQ(type, "Folder");
    EXPECT_FALSE(fs.pathExists(base + "/missing"));

    // Upload into a new document.
    const auto repo = factory->Repo();
    const std::string docPath = EscapedPath(base + "/report.txt");
    const auto created = repo->CreateNode(docPath, "Document");
    ASSERT_EQ(created.httpCode, 200) << ToErrorMessage(created);
    const std::string docId = created.value.id;
    ASSERT_FALSE(docId.empty());
    // The first line is 18 bytes and is followed by 100000 'q' bytes, 100018 in all. The upload's
    // value and the node's contentLength must both equal that.
    const std::string content = "quarterly numbers\n" + std::string(100000, 'q');
    std::ofstream(dir.file("report.txt"), std::ios::binary) << content;
    const auto uploaded = repo->UploadContent(docId, dir.file("report.txt"));
    ASSERT_EQ(uploaded.httpCode, 200) << ToErrorMessage(uploaded);
    EXPECT_EQ(uploaded.value, content.size());
    const auto info = repo->GetNodeInfo(docId);
    ASSERT_EQ(info.httpCode, 200);
    EXPECT_FALSE(info.exception);
    EXPECT_EQ(info.value.contentLength, content.size());
    EXPECT_EQ(info.value.nodeType, "Document");

    // Copy, move, rename.
    const auto level2 = repo->GetNodeInfo(EscapedPath(base + "/Level 2"));
    ASSERT_EQ(level2.httpCode, 200);
    // The copy goes into Level 2 by id, then is moved into Level 3 and renamed. The final path
    // check confirms both later steps.
    const auto copy = repo->CopyNode(docId, level2.value.id, "copy.txt");
    ASSERT_EQ(copy.httpCode, 200) << ToErrorMessage(copy);
    EXPECT_EQ(copy.value.name, "copy.txt");
    const auto level3 = repo->GetNodeInfo(EscapedPath(base + "/Level 2/Level 3"));
    const auto moved = repo->MoveNode(copy.value.id, level3.value.id);
    ASSERT_EQ(moved.httpCode, 200) << ToErrorMessage(moved);
    // MoveNode's value must carry no quote characters.
    EXPECT_EQ(moved.value.find('"'), std::string::npos);
    const auto renamed = repo->RenameNode(copy.value.id, "renamed.txt");
    ASSERT_EQ(renamed.httpCode, 200) << ToErrorMessage(renamed);
    EXPECT_EQ(UnescapedPath(repo->GetNodeInfo(copy.value.id).value.path), base + "/Level 2/Level 3/renamed.txt");

    // Locks.
    EXPECT_EQ(repo->Lock(docId).httpCode, 200);
    const auto locks = repo->GetLocks(docId);
    ASSERT_EQ(locks.httpCode, 200);
    ASSERT_EQ(locks.value.size(), 1u);
    EXPECT_EQ(locks.value[0].owner, "00ualice000000000001");
    const auto owner = factory->Search()->GetUserInfoByOktaID(locks.value[0].owner);
    EXPECT_EQ(owner.value.email, "alice@acme.example");
    EXPECT_EQ(repo->Unlock(docId).httpCode, 200);
    EXPECT_TRUE(repo->GetLocks(docId).value.empty());

    // Search of children and a recursive listing.
    const auto baseInfo = repo->GetNodeInfo(base);
    const auto children = factory->Search()->GetChildren(baseInfo.value.id);
    ASSERT_EQ(children.httpCode, 200) << ToErrorMessage(children);
    std::vector<std::string> childNames;
    for (const auto& child : children.value)
        childNames.push_back(child.name);
    std::sort(childNames.begin(), childNames.end());
    EXPECT_EQ(childNames, std::vector<std::string>({"Level 2", "report.txt"}));
    // lsFiles returns only the document, not the Level 2 folder beside it.
    EXPECT_EQ(fs.lsFiles(base), std::vector<std::string>{base + "/report.txt"});
    uint64_t total = 0;
    // The recursive listing limited to documents finds report.txt and renamed.txt under Level 3.
    // That is two entries, and total reports the same count.
    const auto all = factory->Search()->LSRecursive(base, {"Document"}, 0, 100, {}, &total);
    ASSERT_EQ(all.httpCode, 200) << ToErrorMessage(all);
    EXPECT_EQ(all.value.size(), 2u);
    EXPECT_EQ(total, 2u);

    // Delete.
    const auto deleted = repo->DeleteNode(copy.value.id);
    EXPECT_EQ(deleted.httpCode, 200);
    EXPECT_EQ(deleted.value, copy.value.id);
    EXPECT_EQ(repo->GetNodeInfo(copy.value.id).httpCode, 404);
    EXPECT_TRUE(fs.rm(base + "/report.txt"));
    EXPECT_FALSE(fs.pathExists(base + "/report.txt"));

    // A hop link to a platform page.
    const auto hop = factory->TokenAPI()->GenerateHop(cloud.url("orra", "/sites"), std::nullopt, true);
    ASSERT_EQ(hop.httpCode, 200) << ToErrorMessage(hop);
    EXPECT_EQ(hop.value.rfind("https://", 0), 0u) << hop.value;

    // Application preferences: created on the first write, then read back.
    CloudOperator op(domain, token);
    const nlohmann::json prefs = {{"zoom", 2}, {"theme", "dark"}};
    EXPECT_FALSE(op.setApplicationPreferences("integration-app", prefs).is_null());
    // The request log must hold a POST, which shows the first write created the preferences.
    const auto log = cloud.requestLog("iam");
    const bool posted = std::any_of(log.begin(), log.end(),
                                    [](const nlohmann::json& entry) { return entry.value("method", "") == "POST"; });
    EXPECT_TRUE(posted) << log.dump();
    const auto readBack = op.getApplicationPreferences("integration-app");
    ASSERT_FALSE(readBack.is_null());
    EXPECT_EQ(readBack.dump().find("\"theme\":\"dark\"") != std::string::npos, true) << readBack.dump();
}
