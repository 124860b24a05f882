#include "tests/devcloud/CurlClient.h"
#include "tests/support/SharedCloud.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using nlohmann::json;

namespace {

class DevcloudControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cloud.resetState();
        http = CurlClient(cloud.caBundle());
        token = cloud.issueToken("alice");
    }
    devcloud::DevcloudLauncher& cloud = testsupport::sharedCloud();
    CurlClient http{""};
    std::string token;
};

TEST_F(DevcloudControlTest, OverridesReplaceAnswersForAsManyRequestsAsAsked)
{
    const std::string info = cloud.url("repo", "/NODE/v1/ACMEREPO000001-projects");
    int id = cloud.addOverride({{"label", "repo"},
                                {"method", "GET"},
                                {"path", "/NODE/v1/"},
                                {"status", 503},
                                {"body", R"({"error":"maintenance"})"},
                                {"headers", {{"Retry-After", "1"}}},
                                {"times", 2}});
    EXPECT_GT(id, 0);
    for (int i = 0; i < 2; ++i) {
        CurlAnswer a = http.get(info, token);
        EXPECT_EQ(a.status, 503);
        EXPECT_EQ(a.body, R"({"error":"maintenance"})");
        EXPECT_EQ(a.header("Retry-After"), "1");
        EXPECT_FALSE(a.header("Server").empty());
    }
    EXPECT_EQ(http.get(info, token).status, 200);

    // Exact matching, other domains untouched, removal by id.
    int exact = cloud.addOverride(
        {{"label", "proxy"}, {"path", "/session/current/info"}, {"match", "exact"}, {"status", 500}});
    EXPECT_EQ(http.get(cloud.url("proxy", "/session/current/info"), token).status, 500);
    EXPECT_EQ(http.get(cloud.url("proxy", "/user/my/sessions"), token).status, 200);
    cloud.removeOverride(exact);
    EXPECT_EQ(http.get(cloud.url("proxy", "/session/current/info"), token).status, 200);

    // A delay alone keeps the route's own answer.
    cloud.addOverride({{"label", "iam"}, {"delayMs", 50}, {"times", 1}});
    EXPECT_EQ(http.get(cloud.url("iam", "/rest/iam/getCurrentUserInfo"), token).status, 200);

    EXPECT_EQ(cloud.control("POST", "/overrides", R"({"match":"sometimes"})").status, 400);
    EXPECT_EQ(cloud.control("POST", "/overrides", "{").status, 400);
}

TEST_F(DevcloudControlTest, DroppedConnectionGetsNoAnswer)
{
    cloud.addOverride({{"label", "proxy"}, {"drop", true}, {"times", 1}});
    CurlAnswer dropped = http.get(cloud.url("proxy", "/session/current/info"), token);
    EXPECT_NE(dropped.code, CURLE_OK);
    EXPECT_EQ(dropped.status, 0);
    EXPECT_EQ(http.get(cloud.url("proxy", "/session/current/info"), token).status, 200);
    json log = cloud.requestLog("proxy");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0]["dropped"].get<bool>());
}

TEST_F(DevcloudControlTest, RequestLogKeepsHeaderLinesInOrderAndTheBodyAsSent)
{
    cloud.clearLog();
    CurlClient::Request r;
    r.method = "POST";
    r.url = cloud.url("repo", "/NODE/RENAME/v0/ACMEREPO000001-empty?x=1");
    r.headers = {"Zeta: last-alphabetically", "KivoCloud-Token: " + token, "Content-Type: application/json",
                 "Alpha: first-alphabetically"};
    r.body = R"({"targetName":"Vide"})";
    ASSERT_EQ(http.send(r).status, 200);

    json log = cloud.requestLog("repo");
    ASSERT_EQ(log.size(), 1u);
    const json& e = log[0];
    EXPECT_EQ(e["method"], "POST");
    EXPECT_EQ(e["target"], "/NODE/RENAME/v0/ACMEREPO000001-empty?x=1");
    EXPECT_EQ(e["requestLine"], "POST /NODE/RENAME/v0/ACMEREPO000001-empty?x=1 HTTP/1.1");
    EXPECT_EQ(e["body"], r.body);
    EXPECT_EQ(e["status"], 200);
    std::vector<std::string> ours;
    for (const auto& line : e["headerLines"]) {
        std::string l = line;
        for (const char* name : {"Zeta:", "KivoCloud-Token:", "Content-Type:", "Alpha:"})
            if (l.rfind(name, 0) == 0)
                ours.push_back(l);
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"Zeta: last-alphabetically", "KivoCloud-Token: " + token,
                                              "Content-Type: application/json", "Alpha: first-alphabetically"}));
    EXPECT_EQ(e["headerLines"][0], "Host: repo." + cloud.domain());

    // Control requests are not recorded; clearing empties the log.
    cloud.tokens();
    EXPECT_EQ(cloud.requestLog().size(), 1u);
    cloud.clearLog();
    EXPECT_TRUE(cloud.requestLog().empty());
}

TEST_F(DevcloudControlTest, TokensCanBeListedInvalidatedAndRestored)
{
    json tokens = cloud.tokens();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0]["login"], "alice");
    EXPECT_TRUE(tokens[0]["valid"].get<bool>());
    cloud.setTokenValid(token, false);
    EXPECT_EQ(http.get(cloud.url("proxy", "/session/current/info"), token).status, 401);
    EXPECT_FALSE(cloud.tokens()[0]["valid"].get<bool>());
    EXPECT_EQ(cloud.control("POST", "/tokens", R"({"login":"mallory"})").status, 404);
}

TEST_F(DevcloudControlTest, UpdateFeedServesSettableFiles)
{
    CurlAnswer number = http.get(cloud.feedFolderUrl() + "P4_CHANGELIST.txt");
    EXPECT_EQ(number.status, 200);
    EXPECT_EQ(number.body, "1559649\n");
    EXPECT_EQ(http.get(cloud.feedFolderUrl() + "kivoSSO_Mac.zip").body.substr(0, 2), "PK");

    cloud.setFeedFile("P4_CHANGELIST.txt", "1560000\r\n");
    cloud.setFeedFile("BUILD_INFO_Mac.txt", "newer build");
    EXPECT_EQ(http.get(cloud.feedFolderUrl() + "P4_CHANGELIST.txt").body, "1560000\r\n");
    EXPECT_EQ(http.get(cloud.feedFolderUrl() + "BUILD_INFO_Mac.txt").body, "newer build");
    cloud.control("DELETE", "/feed/BUILD_INFO_Mac.txt");
    EXPECT_EQ(http.get(cloud.feedFolderUrl() + "BUILD_INFO_Mac.txt").status, 404);
    cloud.resetState();
    EXPECT_EQ(http.get(cloud.feedFolderUrl() + "P4_CHANGELIST.txt").body, "1559649\n");
}

TEST_F(DevcloudControlTest, PagesForTheEmbeddedBrowser)
{
    CurlAnswer kcc = http.get(cloud.url("orra", "/appconnector/save?kccError=KCC-401"));
    EXPECT_EQ(kcc.header("kivocloud-api-code"), "KCC-401");
    bool exactName = false;
    for (const auto& line : kcc.headerLines)
        exactName = exactName || line.rfind("kivocloud-api-code: ", 0) == 0;
    EXPECT_TRUE(exactName);

    CurlAnswer sample = http.get(cloud.url("vede", "/index.html"));
    ASSERT_EQ(sample.status, 200);
    for (const char* call : {"GetAppName", "GetVersionString", "GetVersion", "GetAppInfo", "IsModal", "PostMessage",
                             "ResizeWindow", "CloseWindow", "__kivo_callwrapper__"})
        EXPECT_NE(sample.body.find(call), std::string::npos) << call;
    EXPECT_EQ(http.get(cloud.url("orra", "/test/appconnector")).status, 200);

    for (const char* label : {"iam", "proxy", "repo", "search", "view", "convert", "events", "token-api", "plyset",
                              "w2p", "vettra", "applink", "orra", "srvint-sso-api", "packshots"}) {
        CurlAnswer swagger = http.get(cloud.url(label, "/swagger/"));
        EXPECT_EQ(swagger.status, 200) << label;
        EXPECT_NE(swagger.header("Content-Type").find("text/html"), std::string::npos) << label;
    }
    for (const auto& [label, path] :
         std::vector<std::pair<std::string, std::string>>{{"vettra", "/sites/"},
                                                          {"usage", "/"},
                                                          {"dulm", "/"},
                                                          {"plyset", "/index/"},
                                                          {"orra", "/"},
                                                          {"search", "/static/repo-monitor.html"},
                                                          {"search", "/_plugin/kibana/app/dashboards"},
                                                          {"view", "/viewer.html?documentUrl=x"},
                                                          {"orra", "/jobs?pathid=x"},
                                                          {"www", "/"},
                                                          {"www", "/cookie-test.html"},
                                                          {"www", "/font-test.html"},
                                                          {"", "/"}})
        EXPECT_EQ(http.get(cloud.url(label, path)).status, 200) << label << path;
    CurlAnswer ca = http.get(cloud.url("", "/ca.pem"));
    EXPECT_EQ(ca.body.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
}

TEST_F(DevcloudControlTest, ControlHostRefusesRequestsWithoutTheSecret)
{
    // The secret is kept in a file only this user can read.
    const std::string file = cloud.dataDir() + "/control-secret";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string stored;
    std::getline(std::ifstream(file), stored);
    EXPECT_EQ(stored, cloud.controlSecret());
    EXPECT_GE(stored.size(), 32u);

    ASSERT_EQ(http.get(cloud.url("proxy", "/session/current/info"), token).status, 200);
    const std::string control = "https://control.localhost:" + std::to_string(cloud.port());
    struct Case {
        const char* what;
        std::vector<std::string> headers;
    };
    const std::string secret = cloud.controlSecret();
    std::string wrong = secret;
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    const std::vector<Case> cases = {
        {"no secret", {}},
        {"wrong secret", {"Authorization: Bearer " + wrong}},
        {"secret without the scheme", {"Authorization: " + secret}},
        {"longer secret", {"Authorization: Bearer " + secret + "0"}},
        {"token of a user", {"Authorization: Bearer " + token, "KivoCloud-Token: " + token}},
    };
    for (const Case& c : cases) {
        CurlClient::Request read;
        read.url = control + "/log";
        read.headers = c.headers;
        const CurlAnswer log = http.send(read);
        EXPECT_EQ(log.status, 401) << c.what;
        EXPECT_EQ(log.body.find(token), std::string::npos) << c.what << ": the log holds tokens";

        CurlClient::Request rewrite;
        rewrite.method = "POST";
        rewrite.url = control + "/overrides";
        rewrite.headers = c.headers;
        rewrite.headers.push_back("Content-Type: application/json");
        rewrite.body = R"({"label":"proxy","status":500})";
        EXPECT_EQ(http.send(rewrite).status, 401) << c.what;
    }
    EXPECT_EQ(http.get(cloud.url("proxy", "/session/current/info"), token).status, 200) << "no answer was rewritten";
    EXPECT_TRUE(cloud.requestLog("proxy").is_array()) << "the launcher passes the secret";
}

TEST(DevcloudLogDumpTest, StopWritesEveryRequestNormalisedIncludingClearedOnes)
{
    testsupport::TempDir dumps;
    std::string text;
    std::string token;
    {
        testsupport::ScopedEnv env("KIVO_DEVCLOUD_LOG_DUMP", dumps.path());
        devcloud::DevcloudLauncher own;
        own.start();
        CurlClient http(own.caBundle());
        token = own.issueToken("alice");
        ASSERT_EQ(http.get(own.url("proxy", "/session/current/info"), token).status, 200);
        own.clearLog();
        ASSERT_EQ(http.post(own.url("iam", "/rest/iam/nothing-here"), "{}", token).status, 404);
        own.stop();
        own.stop();
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(dumps.path()))
            files.push_back(entry.path());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].extension(), ".log");
        std::ostringstream read;
        read << std::ifstream(files[0]).rdbuf();
        text = read.str();
        EXPECT_EQ(text.find(":" + std::to_string(own.port())), std::string::npos) << text;
    }
    EXPECT_EQ(text.find(token.substr(3)), std::string::npos) << text;
    const size_t first = text.find("GET /session/current/info HTTP/1.1\nHost: proxy.localhost:PORT\n");
    const size_t second = text.find("POST /rest/iam/nothing-here HTTP/1.1\nHost: iam.localhost:PORT\n");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second);
    EXPECT_NE(text.find("KivoCloud-Token: k<HEX>\n"), std::string::npos) << text;
    EXPECT_NE(text.find("body 2 \"{}\"\nstatus 404\n"), std::string::npos) << text;
}

} // namespace
