/*
 * Wire tests of CloudOperator against the recording server. SetUp answers the user-info request
 * with organization ORG-1 and repository R, and the traces show the preference calls first
 * fetching that user info, then addressing paths under the organization's applicationPreferences.
 * The tests cover the PATCH-then-POST fallback, answers that yield JSON or null, keeping a known
 * organization id across bad answers, numbered placeholders in CloudCall, and folder creation in
 * the user's repository.
 */
#include "WireFixture.h"

#include "cloudapi/CloudOperator.h"

using testsupport::CannedResponse;

class CloudOperatorWireTest : public WireTest {
protected:
    CloudOperator op{domain, kToken};
    // The organization ORG-1 in this path matches the organizationID that SetUp serves.
    const std::string prefsPath = "/rest/iam/organizations/ORG-1/users/applicationPreferences";

    void SetUp() override
    {
        // This is only the default answer; tests that register the same path again replace it.
        answerJson("GET", "iam", "/rest/iam/getCurrentUserInfo", 200, R"({"organizationID":"ORG-1","repoid":"R"})");
    }

    std::vector<std::string> trace() const
    {
        std::vector<std::string> lines;
        for (const auto& r : server.requests())
            lines.push_back(r.method + " " + r.target + " " + r.body);
        return lines;
    }
};

TEST_F(CloudOperatorWireTest, PreferencesAreCreatedWhenThePatchFindsNone)
{
    answerJson("PATCH", "iam", prefsPath + "/editor", 404, R"({"error":"none"})");
    answerJson("POST", "iam", prefsPath, 200, R"({"created":true})");
    // The PATCH answers 404, so the operator POSTs the application name with its preferences and
    // returns the POST answer. Object keys are serialized sorted, so theme comes before zoom.
    const auto answer = op.setApplicationPreferences("editor", {{"zoom", 2}, {"theme", "dark"}});
    EXPECT_EQ(answer, nlohmann::json({{"created", true}}));
    EXPECT_EQ(trace(), std::vector<std::string>({
                           "GET /rest/iam/getCurrentUserInfo ",
                           "PATCH " + prefsPath + "/editor {\"theme\":\"dark\",\"zoom\":2}",
                           "POST " + prefsPath +
                               " {\"applicationName\":\"editor\",\"preferences\":{\"theme\":\"dark\",\"zoom\":2}}",
                       }));
    const auto requests = server.requests();
    // Every request of the operator names the JSON content type, also a GET.
    EXPECT_EQ(requests[0].headerLines, headerLines("iam", {tokenLine(), "Content-Type: application/json"}));
    EXPECT_EQ(requests[1].headerLines,
              headerLines("iam", {tokenLine(), "Content-Type: application/json"}, {"Content-Length: 25"}));
    EXPECT_EQ(op.organizationID(), std::optional<std::string>("ORG-1"));
}

TEST_F(CloudOperatorWireTest, ExistingPreferencesArePatchedOnly)
{
    answerJson("PATCH", "iam", prefsPath + "/editor", 200, R"({"zoom":3})");
    EXPECT_EQ(op.setApplicationPreferences("editor", {{"zoom", 3}}), nlohmann::json({{"zoom", 3}}));
    // Two requests, user info and PATCH; a 200 from the PATCH means no POST.
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(CloudOperatorWireTest, ReadAndDeleteFollowTheAnswerRule)
{
    answerJson("GET", "iam", prefsPath + "/a/c", 200, R"({"k":"v"})");
    // A 200 answer that is not JSON comes back as null.
    answerJson("DELETE", "iam", prefsPath + "/editor", 200, "not json");
    // The name goes into the address unescaped.
    EXPECT_EQ(op.getApplicationPreferences("a/c"), nlohmann::json({{"k", "v"}}));
    EXPECT_EQ(server.requests().back().target, prefsPath + "/a/c");
    // A raw blank makes the address invalid: the transport refuses it and nothing is sent.
    server.clearRequests();
    // Only the user-info lookup reaches the server for the blank name.
    EXPECT_TRUE(op.getApplicationPreferences("a b").is_null());
    EXPECT_EQ(trace(), std::vector<std::string>{"GET /rest/iam/getCurrentUserInfo "});
    EXPECT_TRUE(op.deleteApplicationPreferences("editor").is_null());
    EXPECT_EQ(server.requests().back().method, "DELETE");
    // A 404 yields null even though its body is valid JSON.
    answerJson("GET", "iam", prefsPath + "/gone", 404, R"({"k":"v"})");
    EXPECT_TRUE(op.getApplicationPreferences("gone").is_null());
}

TEST_F(CloudOperatorWireTest, WithoutOrganizationNoPreferenceRequestIsSent)
{
    answerJson("GET", "iam", "/rest/iam/getCurrentUserInfo", 200, R"({"repoid":"R"})");
    // Without an organizationID each call returns null after a single user-info request, so three
    // calls produce three lookups.
    EXPECT_TRUE(op.getApplicationPreferences("editor").is_null());
    EXPECT_TRUE(op.setApplicationPreferences("editor", {{"a", 1}}).is_null());
    EXPECT_TRUE(op.deleteApplicationPreferences("editor").is_null());
    EXPECT_EQ(trace(), std::vector<std::string>(3, "GET /rest/iam/getCurrentUserInfo "));
}

TEST_F(CloudOperatorWireTest, OrganizationIdSurvivesALaterBadAnswer)
{
    op.EnsureOrganizationID();
    EXPECT_EQ(op.organizationID(), std::optional<std::string>("ORG-1"));
    // A wrong type, non-JSON and null each leave ORG-1 in place; only a new string replaces it, as
    // ORG-2 does.
    for (const char* body : {R"({"organizationID":5})", "not json", "null"}) {
        answerJson("GET", "iam", "/rest/iam/getCurrentUserInfo", 200, body);
        op.EnsureOrganizationID();
        EXPECT_EQ(op.organizationID(), std::optional<std::string>("ORG-1")) << body;
    }
    answerJson("GET", "iam", "/rest/iam/getCurrentUserInfo", 200, R"({"organizationID":"ORG-2"})");
    op.EnsureOrganizationID();
    EXPECT_EQ(op.organizationID(), std::optional<std::string>("ORG-2"));
}

TEST_F(CloudOperatorWireTest, CallFillsNumberedPlaceholders)
{
    answer("HEAD", "iam", "/x/ORG/__3__", {200});
    // __0__ becomes the domain, since the request reaches the iam host, and __1__ the first
    // argument, "ORG"; "unused" would fill __2__, and __3__, which has no argument, stays in the
    // path literally.
    const auto curl = op.CloudCall({CloudOperator::Head, "https://iam.__0__/x/__1__/__3__"}, {"ORG", "unused"}, "");
    EXPECT_EQ(curl->httpCode(), 200);
    EXPECT_EQ(onlyRequest().target, "/x/ORG/__3__");
    answerJson("GET", "iam", "/rest/V2/iam/organizations", 200, R"([{"a":1}])");
    EXPECT_EQ(op.getOrganizations(), nlohmann::json::parse(R"([{"a":1}])"));
}

TEST_F(CloudOperatorWireTest, ExampleContainerIsCreatedInTheUsersRepository)
{
    // The PUT answer is registered for both calls; only the lookup that follows it changes between
    // them.
    answerJson("PUT", "repo", "/NODE/v1/R/ExampleContainer", 200, R"({"id":"C"})");
    answerJson("GET", "repo", "/NODE/v1/R/ExampleContainer", 200, R"({"id":"C"})");
    EXPECT_EQ(op.ensureQuillboxContainer(), std::nullopt);
    const auto requests = server.requests();
    // The three requests are the user info, the PUT with overwrite=false, and a lookup of the new
    // folder.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].target, "/NODE/v1/R/ExampleContainer?overwrite=false");
    EXPECT_EQ(requests[1].body, R"({"nodeType":"Folder","properties":{"type":"FOLDER"}})");
    answerJson("GET", "repo", "/NODE/v1/R/ExampleContainer", 404, R"({"id":"C"})");
    // When the lookup after the PUT answers 404, the result is an empty string, not nullopt.
    EXPECT_EQ(op.ensureQuillboxContainer(), std::optional<std::string>(""));
}
