/*
 * Fixes the requests and decoding of the proxy, IAM and token-api calls: method, target with
 * query, exact header lines and body, then how each answer fills the result. Each test registers a
 * canned answer with answerJson or answer, calls through the fixture's factory and reads the
 * single recorded request with onlyRequest. server.clearRequests separates rounds when one test
 * makes several calls. Decoding differs per call. Session info fails on missing containers but
 * keeps fields read earlier. Sessions stop at a bad entry. User info is decoded for any status,
 * and hop answers never set an exception.
 */
#include "WireFixture.h"

#include <nlohmann/json.hpp>

using namespace KivoCloudAPI;

namespace {

// A full session answer with every profile field set. It is reused to show that statuses other
// than 200 are not decoded.
const char* const kSessionAnswer = R"({"userid":"u-1","userInfo":{"user":{"profile":{
    "login":"ana","email":"ana@x.example","secondEmail":"a2@x.example","firstName":"Ana","lastName":"Lind",
    "companyCode":"C7","mobilePhone":"+1"}}}})";

} // namespace

// Fields come from two levels: userid at the top, the rest under userInfo.user.profile.
TEST_F(WireTest, CurrentSessionInfoRequestAndFullDecoding)
{
    answerJson("GET", "proxy", "/session/current/info", 200, kSessionAnswer);
    const auto ret = factory.Proxy()->CurrentSessionInfo();
    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/session/current/info");
    // The token line is the only extra header this GET carries, and the body is empty.
    EXPECT_EQ(request.headerLines, headerLines("proxy", {tokenLine()}));
    EXPECT_EQ(request.body, "");
    ASSERT_EQ(ret.httpCode, 200);
    EXPECT_FALSE(ret.exception);
    const auto& s = ret.value;
    EXPECT_EQ(std::vector<std::string>(
                  {s.userid, s.login, s.email, s.secondEmail, s.firstName, s.lastName, s.companyCode, s.mobilePhone}),
              std::vector<std::string>({"u-1", "ana", "ana@x.example", "a2@x.example", "Ana", "Lind", "C7", "+1"}));
}

TEST_F(WireTest, CurrentSessionInfoDecodingRules)
{
    struct Case {
        int status;
        const char* body;
        bool exception;
        const char* userid;
        const char* login;
        const char* mobilePhone;
    };
    const Case cases[] = {
        // A missing field is empty, the rest filled.
        {200, R"({"userid":"u","userInfo":{"user":{"profile":{"login":"l"}}}})", false, "u", "l", ""},
        // Mistyped fields are empty too.
        {200, R"({"userid":5,"userInfo":{"user":{"profile":{"login":["l"],"mobilePhone":"m"}}}})", false, "", "", "m"},
        // Missing containers fail the call and keep what was read before.
        {200, R"({"userid":"u","userInfo":{"user":{}}})", true, "u", "", ""},
        {200, R"({"userid":"u"})", true, "u", "", ""},
        {200, R"({"userid":"u","userInfo":{"user":{"profile":"p"}}})", true, "u", "", ""},
        {200, "[1,2]", true, "", "", ""},
        {200, "<html>", true, "", "", ""},
        {200, "", true, "", "", ""},
        // Other statuses are not decoded at all.
        {401, kSessionAnswer, false, "", "", ""},
        {201, kSessionAnswer, false, "", "", ""},
    };
    // Each round registers a new answer on the same path, and the call returns that round's
    // status. In the second case userid is a number and login an array, so both come back empty,
    // while mobilePhone still decodes to "m".
    for (const auto& c : cases) {
        answerJson("GET", "proxy", "/session/current/info", c.status, c.body);
        const auto ret = factory.Proxy()->CurrentSessionInfo();
        EXPECT_EQ(ret.httpCode, c.status) << c.body;
        EXPECT_EQ(ret.exception.has_value(), c.exception) << c.body;
        EXPECT_EQ(ret.value.userid, c.userid) << c.body;
        EXPECT_EQ(ret.value.login, c.login) << c.body;
        EXPECT_EQ(ret.value.mobilePhone, c.mobilePhone) << c.body;
    }
}

// Both logout calls POST an empty form body. The client adds Content-Length 0 and the form content
// type, given here as headerLines' third argument.
TEST_F(WireTest, LogoutCallsPostAnEmptyBodyAndReturnTheAnswerText)
{
    answer("POST", "proxy", "/session/current/logout", {200, {}, "bye"});
    answer("POST", "proxy", "/session/my/sessions/logout", {403, {}, "denied"});
    const auto one = factory.Proxy()->Logout();
    EXPECT_EQ(one.httpCode, 200);
    EXPECT_EQ(one.value, "bye");
    auto request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/session/current/logout");
    EXPECT_EQ(request.headerLines,
              headerLines("proxy", {tokenLine()},
                          {"Content-Length: 0", "Content-Type: application/x-www-form-urlencoded"}));
    EXPECT_EQ(request.body, "");

    server.clearRequests();
    const auto all = factory.Proxy()->LogoutAllSessions();
    // A 403 leaves the value empty while the error message still carries the denial body. The 200
    // call's value was the body text.
    EXPECT_EQ(all.httpCode, 403);
    EXPECT_EQ(all.value, "");
    EXPECT_EQ(ToErrorMessage(all), "403, response body: denied");
    request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/session/my/sessions/logout");
    EXPECT_EQ(request.body, "");
}

// Decoding stops at the first bad entry with an exception and keeps only the entries before it. A
// missing logTag, a numeric id or a non-object element each give count 1 and drop s2 even when it
// follows. Null and an empty object give an empty list without an exception, while an object with
// fields, a number, a string or a truncated body fail.
TEST_F(WireTest, SessionsDecodeStrictly)
{
    const std::string s1 = R"({"id":"1","logTag":"a","creationTime":"t1","refreshTime":"r1"})";
    const std::string s2 = R"({"id":"2","logTag":"b","creationTime":"t2","refreshTime":"r2"})";
    struct Case {
        std::string body;
        size_t count;
        bool exception;
    };
    const Case cases[] = {
        {"[]", 0, false},
        {"[" + s1 + "," + s2 + "]", 2, false},
        {"[" + s1 + R"(,{"id":"2","creationTime":"t","refreshTime":"r"},)" + s2 + "]", 1, true},
        {"[" + s1 + R"(,{"id":2,"logTag":"b","creationTime":"t","refreshTime":"r"}])", 1, true},
        {"[" + s1 + ",7]", 1, true},
        {"null", 0, false},
        {"{}", 0, false},
        {R"({"id":"1"})", 0, true},
        {"5", 0, true},
        {"\"text\"", 0, true},
        {"[{", 0, true},
    };
    for (const auto& c : cases) {
        answerJson("GET", "proxy", "/user/my/sessions", 200, c.body);
        const auto ret = factory.Proxy()->Sessions();
        EXPECT_EQ(ret.httpCode, 200);
        EXPECT_EQ(ret.value.size(), c.count) << c.body;
        EXPECT_EQ(ret.exception.has_value(), c.exception) << c.body;
    }
    // Registered before clearing, so the only recorded request is the one from the call below.
    answerJson("GET", "proxy", "/user/my/sessions", 200, "[" + s1 + "," + s2 + "]");
    server.clearRequests();
    const auto ret = factory.Proxy()->Sessions();
    ASSERT_EQ(ret.value.size(), 2u);
    EXPECT_EQ(ret.value[1].id, "2");
    EXPECT_EQ(ret.value[1].logTag, "b");
    EXPECT_EQ(ret.value[1].creationTime, "t2");
    EXPECT_EQ(ret.value[1].refreshTime, "r2");
    EXPECT_EQ(onlyRequest().target, "/user/my/sessions");
}

// User info is decoded for every status, so a 403 still fills repoid, while an HTML 401 page is an
// exception. A numeric repoid or an array body leaves the field empty without an exception.
TEST_F(WireTest, CurrentUserInfoDecodesWhateverTheStatus)
{
    // Includes an unknown "extra" object to show that extra keys do not disturb decoding.
    const std::string full = R"({"displayName":"A L","displayEmail":"de","email":"e","name":"n","nodeId":"ni",
        "nodeType":"User","path":"p","repoid":"r","organizationID":"o","organizationName":"on","type":"t",
        "userType":"ut","surName":"L","firstName":"A","userLanguage":"sv","userid":"u","extra":{"x":1}})";
    struct Case {
        int status;
        std::string body;
        bool exception;
        const char* repoid;
    };
    const Case cases[] = {
        {200, full, false, "r"},
        {401, "{}", false, ""},
        {401, "<html><body>Unauthorized</body></html>", true, ""},
        {403, R"({"repoid":"r2"})", false, "r2"},
        {200, R"({"repoid":7})", false, ""},
        {200, "[]", false, ""},
    };
    for (const auto& c : cases) {
        answerJson("GET", "iam", "/rest/iam/getCurrentUserInfo", c.status, c.body);
        const auto ret = factory.IAM()->GetCurrentUserInfo();
        EXPECT_EQ(ret.httpCode, c.status) << c.body;
        EXPECT_EQ(ret.exception.has_value(), c.exception) << c.body;
        EXPECT_EQ(ret.value.repoid, c.repoid) << c.body;
    }
    answerJson("GET", "iam", "/rest/iam/getCurrentUserInfo", 200, full);
    server.clearRequests();
    const auto v = factory.IAM()->GetCurrentUserInfo().value;
    // Each of the sixteen string fields comes from the key with the same name.
    EXPECT_EQ(std::vector<std::string>({v.displayName, v.displayEmail, v.email, v.name, v.nodeId, v.nodeType, v.path,
                                        v.repoid, v.organizationID, v.organizationName, v.type, v.userType, v.surName,
                                        v.firstName, v.userLanguage, v.userid}),
              std::vector<std::string>(
                  {"A L", "de", "e", "n", "ni", "User", "p", "r", "o", "on", "t", "ut", "L", "A", "sv", "u"}));
    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/rest/iam/getCurrentUserInfo");
    EXPECT_EQ(request.headerLines, headerLines("iam", {tokenLine()}));
}

// The string variant parses and re-serialises with a four-space indent. Keys come out in sorted
// order, so "a" precedes "name", and non-ASCII text stays UTF-8. An unparsable body gives an empty
// value and an exception, while a 500 is not decoded at all.
TEST_F(WireTest, CurrentUserInfoAsStringIsReindentedUtf8)
{
    answerJson("GET", "iam", "/rest/iam/getCurrentUserInfo", 200, "{\"name\":\"Åsa\",\"a\":[1]}");
    auto ret = factory.IAM()->GetCurrentUserInfoAsString();
    EXPECT_EQ(ret.httpCode, 200);
    EXPECT_EQ(ret.value, "{\n    \"a\": [\n        1\n    ],\n    \"name\": \"Åsa\"\n}");
    answerJson("GET", "iam", "/rest/iam/getCurrentUserInfo", 200, "not json");
    ret = factory.IAM()->GetCurrentUserInfoAsString();
    EXPECT_EQ(ret.value, "");
    EXPECT_TRUE(ret.exception);
    answerJson("GET", "iam", "/rest/iam/getCurrentUserInfo", 500, "{}");
    ret = factory.IAM()->GetCurrentUserInfoAsString();
    EXPECT_EQ(ret.httpCode, 500);
    EXPECT_EQ(ret.value, "");
    EXPECT_FALSE(ret.exception);
}

TEST_F(WireTest, OrganizationsRequestAndDecoding)
{
    const std::string org = R"({"name":"N","path":"P","nodeId":"I","createdBy":"cb","creationDate":"cd",
        "modificationDate":"md","organizationID":"oid","repoid":"rid","companyCode":"cc","isPrimary":true,
        "readableName":"rn","status":"s","dueDateForNextAction":"dd","autoprovision":true,"ownerKivoId":"ok",
        "type":"t"})";
    struct Case {
        std::string body;
        size_t count;
    };
    // The data member may be an array or an object. Both give one record per element, and an empty
    // object element still counts. A missing or mistyped data member gives no records and no
    // exception, unlike the truncated body below.
    const Case cases[] = {
        {R"({"data":[)" + org + "," + org + "]}", 2},
        {R"({"data":{"b":)" + org + R"(,"a":{}}})", 2},
        {R"({"data":[]})", 0},
        {"{}", 0},
        {"[1]", 0},
        {R"({"data":"x"})", 0},
    };
    for (const auto& c : cases) {
        answerJson("GET", "iam", "/rest/V3/iam/organizations", 200, c.body);
        const auto ret = factory.IAM()->GetOrganizations();
        EXPECT_EQ(ret.httpCode, 200);
        EXPECT_EQ(ret.value.size(), c.count) << c.body;
        EXPECT_FALSE(ret.exception) << c.body;
    }
    // The string "yes" is not a boolean, so the second record's isPrimary stays false.
    answerJson("GET", "iam", "/rest/V3/iam/organizations", 200, R"({"data":[)" + org + R"(,{"isPrimary":"yes"}]})");
    server.clearRequests();
    const auto ret = factory.IAM()->GetOrganizations();
    ASSERT_EQ(ret.value.size(), 2u);
    const auto& o = ret.value[0];
    // The fourteen string fields map one-to-one from same-named keys. The two booleans are checked
    // separately.
    EXPECT_EQ(std::vector<std::string>({o.name, o.path, o.nodeId, o.createdBy, o.creationDate, o.modificationDate,
                                        o.organizationID, o.repoid, o.companyCode, o.readableName, o.status,
                                        o.dueDateForNextAction, o.ownerKivoId, o.type}),
              std::vector<std::string>(
                  {"N", "P", "I", "cb", "cd", "md", "oid", "rid", "cc", "rn", "s", "dd", "ok", "t"}));
    EXPECT_TRUE(o.isPrimary);
    EXPECT_TRUE(o.autoprovision);
    EXPECT_FALSE(ret.value[1].isPrimary);
    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "GET");
    // The request carries the subscriptionFree and hasUserNode query flags.
    EXPECT_EQ(request.target, "/rest/V3/iam/organizations?subscriptionFree=true&hasUserNode=true");
    EXPECT_EQ(request.headerLines, headerLines("iam", {tokenLine()}));

    // A truncated body is the one case here that sets the exception, and it returns no records.
    answerJson("GET", "iam", "/rest/V3/iam/organizations", 200, "{\"data\":[");
    const auto broken = factory.IAM()->GetOrganizations();
    EXPECT_TRUE(broken.exception);
    EXPECT_TRUE(broken.value.empty());
}

TEST_F(WireTest, OrganizationByAccountNumber)
{
    // The account number goes straight into the path. A null body later decodes to an empty record
    // without an exception.
    answerJson("GET", "iam", "/rest/iam/organizations/A-77", 200, R"({"readableName":"Acme","isPrimary":false})");
    auto ret = factory.IAM()->GetOrganization("A-77");
    EXPECT_EQ(ret.httpCode, 200);
    EXPECT_EQ(ret.value.readableName, "Acme");
    EXPECT_EQ(onlyRequest().target, "/rest/iam/organizations/A-77");
    answerJson("GET", "iam", "/rest/iam/organizations/A-77", 200, "null");
    ret = factory.IAM()->GetOrganization("A-77");
    EXPECT_EQ(ret.httpCode, 200);
    EXPECT_EQ(ret.value.readableName, "");
    EXPECT_FALSE(ret.exception);
}

TEST_F(WireTest, HopRequestCarriesReducedAddresses)
{
    struct Case {
        std::string target;
        std::optional<std::string> recover;
        bool force;
        std::string expectedTarget;
        std::string expectedBody;
    };
    const std::string iam = "https://iam." + domain;
    const Case cases[] = {
        {iam + "/x", std::nullopt, false, "/api/v1/hop/generate", R"({"target":"//iam/x"})"},
        {iam + "/x?a=1", std::string("https://repo." + domain + "/r"), true, "/api/v1/hop/generate?force=true",
         R"({"recover":"//repo/r","target":"//iam/x?a=1"})"},
        {"no-scheme/x", std::string(""), false, "/api/v1/hop/generate", R"({"recover":"","target":""})"},
        {"https://other.example/p.q", std::nullopt, false, "/api/v1/hop/generate",
         R"({"target":"//other.example/p.q"})"},
    };
    answerJson("POST", "token-api", "/api/v1/hop/generate", 200, R"({"link":"https://hop.example/abc"})");
    for (const auto& c : cases) {
        server.clearRequests();
        const auto ret = factory.TokenAPI()->GenerateHop(c.target, c.recover, c.force);
        EXPECT_EQ(ret.httpCode, 200);
        EXPECT_EQ(ret.value, "https://hop.example/abc");
        const auto request = onlyRequest();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, c.expectedTarget);
        EXPECT_EQ(request.body, c.expectedBody);
        // Content-Length follows the body size. For example, {"target":"//iam/x"} gives 20.
        EXPECT_EQ(request.headerLines, headerLines("token-api", {tokenLine(), "Content-Type: application/json"},
                                                   {"Content-Length: " + std::to_string(c.expectedBody.size())}));
    }
}

// Hop results never set an exception. An empty object, non-JSON text, a numeric link and an array
// all give an empty link, and a 500 is not read even though its body holds a link.
TEST_F(WireTest, HopAnswerWithoutLinkIsEmptyAndNeverAnException)
{
    struct Case {
        int status;
        const char* body;
    };
    for (const Case c : {Case{200, "{}"}, Case{200, "not json"}, Case{200, R"({"link":5})"}, Case{200, "[]"},
                         Case{500, R"({"link":"x"})"}}) {
        answerJson("POST", "token-api", "/api/v1/hop/generate", c.status, c.body);
        const auto ret = factory.TokenAPI()->GenerateHop("https://iam." + domain + "/x", std::nullopt, false);
        EXPECT_EQ(ret.httpCode, c.status) << c.body;
        EXPECT_EQ(ret.value, "") << c.body;
        EXPECT_FALSE(ret.exception) << c.body;
    }
}
