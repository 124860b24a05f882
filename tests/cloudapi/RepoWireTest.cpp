/*
 * Drives the repository client against the fixture's server, which records every request it
 * receives. Each test registers canned answers by method, host and target, then calls one
 * repository operation through the factory. It checks both the decoded result and the exact
 * request that went out: method, target, body and header lines. Table-driven cases pin down which
 * malformed answers set the exception and which only leave default values. The upload fixture
 * writes a binary file and follows the three requests that make one upload, and the path test
 * checks escaping directly, without the server.
 */
#include "WireFixture.h"

#include "tests/support/TempDir.h"

#include <fstream>

using namespace KivoCloudAPI;
using testsupport::CannedResponse;

// Locks arrive as a JSON object keyed by lock key and are listed sorted by key, so "k2","k1" in
// the body gives k1, k2. A non-object body or a missing "locks" gives an empty list with no
// exception. A "locks" of the wrong type, a non-string owner, or truncated JSON sets the
// exception.
TEST_F(WireTest, LocksAreListedInKeyOrderAndDecodedStrictly)
{
    struct Case {
        const char* body;
        std::vector<std::string> keys;
        bool exception;
    };
    // In the case with "b":5, decoding stops at "b". "a" is already kept and "c" is never reached,
    // so entries decoded before a failure survive alongside the exception.
    const Case cases[] = {
        {R"({"locks":{"k2":"u2","k1":"u1"}})", {"k1", "k2"}, false},
        {R"({"locks":{}})", {}, false},
        {R"({"other":1})", {}, false},
        {"[]", {}, false},
        {R"({"locks":[]})", {}, true},
        {R"({"locks":null})", {}, true},
        {R"({"locks":{"a":"x","b":5,"c":"z"}})", {"a"}, true},
        {"{\"locks\":", {}, true},
    };
    for (const auto& c : cases) {
        // Every case answers 200, so the expectations isolate body decoding from status handling.
        answerJson("GET", "repo", "/LOCK/v1/N1", 200, c.body);
        const auto ret = factory.Repo()->GetLocks("N1");
        EXPECT_EQ(ret.httpCode, 200);
        std::vector<std::string> keys;
        for (const auto& lock : ret.value)
            keys.push_back(lock.key);
        EXPECT_EQ(keys, c.keys) << c.body;
        EXPECT_EQ(ret.exception.has_value(), c.exception) << c.body;
    }
    answerJson("GET", "repo", "/LOCK/v1/N1", 200, R"({"locks":{"k":"owner-1"}})");
    // Clearing the recorded requests lets onlyRequest see just the request made by the next call.
    server.clearRequests();
    const auto ret = factory.Repo()->GetLocks("N1");
    ASSERT_EQ(ret.value.size(), 1u);
    EXPECT_EQ(ret.value[0].owner, "owner-1");
    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/LOCK/v1/N1");
    // A GET carries only the token line, with no content headers.
    EXPECT_EQ(request.headerLines, headerLines("repo", {tokenLine()}));
}

// Lock sends a PUT with an empty body and an explicit "Content-Length: 0", while Unlock sends a
// DELETE without one. Both report 0 as their value whatever the answer body is, and a 409 comes
// back unchanged in httpCode.
TEST_F(WireTest, LockIsAnEmptyPutAndUnlockADelete)
{
    answer("PUT", "repo", "/LOCK/v1/N1", {200, {}, "{\"ignored\":1}"});
    answer("DELETE", "repo", "/LOCK/v1/N1", {409, {}, "not locked"});
    const auto locked = factory.Repo()->Lock("N1");
    EXPECT_EQ(locked.httpCode, 200);
    EXPECT_EQ(locked.value, 0u);
    auto request = onlyRequest();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.target, "/LOCK/v1/N1");
    EXPECT_EQ(request.body, "");
    EXPECT_EQ(request.headerLines, headerLines("repo", {tokenLine()}, {"Content-Length: 0"}));
    server.clearRequests();
    const auto unlocked = factory.Repo()->Unlock("N1");
    EXPECT_EQ(unlocked.httpCode, 409);
    EXPECT_EQ(unlocked.value, 0u);
    request = onlyRequest();
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.target, "/LOCK/v1/N1");
    EXPECT_EQ(request.headerLines, headerLines("repo", {tokenLine()}));
}

// Only keys present in the answer are read, and absent ones keep their defaults; the second case
// leaves length and version at 0. A present key of the wrong JSON type sets the exception, as with
// "state":"3" or true. The version comes from content.content.version only when that is an object:
// a string, an array in place of the outer content, or an empty object leave it 0 without
// exception.
TEST_F(WireTest, NodeInfoReadsPresentKeysStrictly)
{
    // 12345678901 needs more than 32 bits, so this case checks that the length is held as a 64-bit
    // value.
    const std::string full = R"({"id":"I","name":"n","path":"r/n","nodeType":"Document","parentId":"P","ownedBy":"o",
        "state":3,"contentLength":12345678901,"content":{"content":{"version":4}}})";
    struct Case {
        std::string body;
        bool exception;
        std::string id;
        int32_t state;
        uint64_t length;
        int32_t version;
    };
    // A contentLength that cannot be represented, 1.5e300 or -1, becomes UINT64_MAX instead of an
    // exception. Valid JSON that is not an object, [1] or null, yields an empty result with no
    // exception, while truncated JSON sets it.
    const Case cases[] = {
        {full, false, "I", 3, 12345678901ull, 4},
        {R"({"id":"I","state":1})", false, "I", 1, 0, 0},
        {R"({"id":"I","content":{"content":"v"}})", false, "I", 0, 0, 0},
        {R"({"id":"I","content":[{"content":{"version":1}}]})", false, "I", 0, 0, 0},
        {R"({"id":"I","content":{"content":{}}})", false, "I", 0, 0, 0},
        {R"({"id":"I","state":"3"})", true, "I", 0, 0, 0},
        {R"({"id":"I","state":true})", true, "I", 0, 0, 0},
        {R"({"id":"I","name":5})", true, "I", 0, 0, 0},
        {R"({"id":"I","content":{"content":{"version":"4"}}})", true, "I", 0, 0, 0},
        {R"({"id":"I","contentLength":1.5e300})", false, "I", 0, UINT64_MAX, 0},
        {R"({"id":"I","contentLength":-1})", false, "I", 0, UINT64_MAX, 0},
        {"[1]", false, "", 0, 0, 0},
        {"null", false, "", 0, 0, 0},
        {"{\"id\":\"I\"", true, "", 0, 0, 0},
    };
    for (const auto& c : cases) {
        // The reference "r%2Fn" appears verbatim in the target, so an already escaped slash stays
        // inside one name.
        answerJson("GET", "repo", "/NODE/v1/r%2Fn", 200, c.body);
        const auto ret = factory.Repo()->GetNodeInfo("r%2Fn");
        EXPECT_EQ(ret.httpCode, 200);
        EXPECT_EQ(ret.exception.has_value(), c.exception) << c.body;
        EXPECT_EQ(ret.value.id, c.id) << c.body;
        EXPECT_EQ(ret.value.state, c.state) << c.body;
        EXPECT_EQ(ret.value.contentLength, c.length) << c.body;
        EXPECT_EQ(ret.value.version, c.version) << c.body;
    }
    answerJson("GET", "repo", "/NODE/v1/r%2Fn", 200, full);
    server.clearRequests();
    const auto v = factory.Repo()->GetNodeInfo("r%2Fn").value;
    EXPECT_EQ(std::vector<std::string>({v.name, v.path, v.nodeType, v.parentId, v.ownedBy}),
              std::vector<std::string>({"n", "r/n", "Document", "P", "o"}));
    const auto request = onlyRequest();
    EXPECT_EQ(request.target, "/NODE/v1/r%2Fn");
    EXPECT_EQ(request.headerLines, headerLines("repo", {tokenLine()}));
}

// CreateFolder adds "?overwrite=false" so an existing node is not replaced, and it sends the fixed
// folder document. Extra answer keys such as "more" are ignored. A PUT with a body carries
// "Expect: 100-continue" alongside its Content-Length.
TEST_F(WireTest, CreateFolderPutsTheFolderDocumentWithoutOverwriting)
{
    answerJson("PUT", "repo", "/NODE/v1/r/a", 200, R"({"id":"I","path":"r/a","name":"a","more":1})");
    const auto ret = factory.Repo()->CreateFolder("r/a");
    EXPECT_EQ(ret.httpCode, 200);
    EXPECT_FALSE(ret.exception);
    EXPECT_EQ(ret.value.id, "I");
    EXPECT_EQ(ret.value.path, "r/a");
    EXPECT_EQ(ret.value.name, "a");
    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.target, "/NODE/v1/r/a?overwrite=false");
    // The body's keys are serialized in sorted order, which is why nodeType precedes properties.
    const std::string body = R"({"nodeType":"Folder","properties":{"type":"FOLDER"}})";
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(request.headerLines,
              headerLines("repo", {tokenLine(), "Content-Type: application/json"},
                          {"Content-Length: " + std::to_string(body.size()), "Expect: 100-continue"}));
}

// CreateNode keeps "Document" as nodeType and writes it upper-cased as properties.type. Decoding
// is lenient: an id of the wrong type or a non-object body yields an empty id with no exception,
// and only unparsable text sets the exception. The 409 case leaves the id empty even though its
// body holds one.
TEST_F(WireTest, CreateNodeUpperCasesTheTypeAndDecodesLeniently)
{
    struct Case {
        int status;
        const char* body;
        bool exception;
        const char* id;
    };
    const Case cases[] = {
        {200, R"({"id":"D"})", false, "D"}, {200, R"({"id":1,"path":"p"})", false, ""}, {200, "[]", false, ""},
        {200, "<html>", true, ""},          {409, R"({"id":"D"})", false, ""},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        answerJson("PUT", "repo", "/NODE/v1/r/doc", c.status, c.body);
        const auto ret = factory.Repo()->CreateNode("r/doc", "Document");
        EXPECT_EQ(ret.httpCode, c.status) << c.body;
        EXPECT_EQ(ret.exception.has_value(), c.exception) << c.body;
        EXPECT_EQ(ret.value.id, c.id) << c.body;
        EXPECT_EQ(ret.GetResponseBody(), c.body); // the PUT's request object is the one kept
        EXPECT_EQ(onlyRequest().body, R"({"nodeType":"Document","properties":{"type":"DOCUMENT"}})");
    }
}

TEST_F(WireTest, PutNodeSendsTheDocumentCompactAndSorted)
{
    answer("PUT", "repo", "/NODE/v1/N", {200, {}, "as received"});
    const auto ret = factory.Repo()->PutNode("N", {{"z", 1}, {"a", {{"y", "Å"}, {"b", nullptr}}}});
    EXPECT_EQ(ret.value, "as received");
    EXPECT_FALSE(ret.exception);
    EXPECT_EQ(onlyRequest().body, R"({"a":{"b":null,"y":"Å"},"z":1})");
}

// The value is the answer's "id" field. A missing id gives "" with no exception, while a non-JSON
// answer sets the exception. The DELETE carries a Content-Type line but neither a body nor a
// Content-Length.
TEST_F(WireTest, DeleteNodeReturnsTheDeletedId)
{
    answerJson("DELETE", "repo", "/NODE/v1/N", 200, R"({"id":"N-id","path":"r/x"})");
    auto ret = factory.Repo()->DeleteNode("N");
    EXPECT_EQ(ret.value, "N-id");
    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.target, "/NODE/v1/N");
    EXPECT_EQ(request.body, "");
    EXPECT_EQ(request.headerLines, headerLines("repo", {tokenLine(), "Content-Type: application/json"}));
    answerJson("DELETE", "repo", "/NODE/v1/N", 200, R"({"path":"r/x"})");
    ret = factory.Repo()->DeleteNode("N");
    EXPECT_EQ(ret.value, "");
    EXPECT_FALSE(ret.exception);
    answerJson("DELETE", "repo", "/NODE/v1/N", 200, "deleted");
    ret = factory.Repo()->DeleteNode("N");
    EXPECT_TRUE(ret.exception);
}

// The copy flags are fixed and the keys are sorted. copyFilter is the string "true" while the
// other flags are booleans. nodeName is left out entirely when the given name is empty.
TEST_F(WireTest, CopyNodeBody)
{
    answerJson("POST", "repo", "/NODE/COPY/v1/N", 200, R"({"id":"C","path":"r/t/c","name":"c"})");
    auto ret = factory.Repo()->CopyNode("N", "T-eri", "c");
    EXPECT_EQ(ret.value.id, "C");
    EXPECT_EQ(ret.value.name, "c");
    auto request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/NODE/COPY/v1/N");
    const std::string named =
        R"({"copyContent":true,"copyFilter":"true","copyProperties":true,"nodeName":"c","targetERI":"T-eri"})";
    EXPECT_EQ(request.body, named);
    EXPECT_EQ(request.headerLines, headerLines("repo", {tokenLine(), "Content-Type: application/json"},
                                               {"Content-Length: " + std::to_string(named.size())}));
    server.clearRequests();
    factory.Repo()->CopyNode("N", "T-eri", "");
    EXPECT_EQ(onlyRequest().body,
              R"({"copyContent":true,"copyFilter":"true","copyProperties":true,"targetERI":"T-eri"})");
}

// MoveNode and RenameNode use the v0 endpoints and strip one pair of quotes, only when the answer
// has at least two characters and both ends are quotes. A lone quote, "\"a" and plain text stay
// unchanged, "\"\"" becomes empty, and "\"\"x\"\"" loses only its outer pair. A 404 gives an empty
// value instead of the stripped "x".
TEST_F(WireTest, MoveAndRenameStripOnePairOfQuotes)
{
    struct Case {
        const char* answer;
        const char* value;
    };
    const Case cases[] = {
        {"\"NEW-ID\"", "NEW-ID"}, {"\"", "\""},   {"\"\"", ""}, {"plain", "plain"},
        {"\"\"x\"\"", "\"x\""},   {"\"a", "\"a"}, {"", ""},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        answer("POST", "repo", "/NODE/MOVE/v0/N", {200, {}, c.answer});
        answer("POST", "repo", "/NODE/RENAME/v0/N", {200, {}, c.answer});
        const auto moved = factory.Repo()->MoveNode("N", "T");
        const auto renamed = factory.Repo()->RenameNode("N", "new name");
        EXPECT_EQ(moved.value, c.value) << c.answer;
        EXPECT_EQ(renamed.value, c.value) << c.answer;
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].target, "/NODE/MOVE/v0/N");
        EXPECT_EQ(requests[0].body, R"({"targetERI":"T"})");
        EXPECT_EQ(requests[1].target, "/NODE/RENAME/v0/N");
        EXPECT_EQ(requests[1].body, R"({"targetName":"new name"})");
        // 25 is the byte length of {"targetName":"new name"}: 1 + 12 + 1 + 10 + 1.
        EXPECT_EQ(requests[1].headerLines,
                  headerLines("repo", {tokenLine(), "Content-Type: application/json"}, {"Content-Length: 25"}));
    }
    answer("POST", "repo", "/NODE/MOVE/v0/N", {404, {}, "\"x\""});
    const auto failed = factory.Repo()->MoveNode("N", "T");
    EXPECT_EQ(failed.httpCode, 404);
    EXPECT_EQ(failed.value, "");
}

// The content is 15 bytes holding an embedded NUL and a newline, plus 3000 'x', making 3015 bytes.
// The NUL checks that the file is sent byte for byte, and 3015 is the length the completion answer
// echoes.
class UploadTest : public WireTest {
protected:
    testsupport::TempDir dir;
    std::string file = dir.file("payload.bin");
    std::string content = std::string("bytes\0with nul\n", 15) + std::string(3000, 'x');

    // SetUp runs before each test, so every case starts with the same file on disk.
    void SetUp() override { std::ofstream(file, std::ios::binary) << content; }

    // The storage URL sits on its own host and carries an already escaped query. The PUT target
    // then shows that the URL is used exactly as received.
    std::string storageUrl() const { return "https://" + host("storage") + "/bucket/obj?sig=a%2Fb&x=1"; }

    void answerStart(const std::string& body) { answerJson("POST", "repo", "/CONTENT/v0/N", 200, body); }
    // statusUri is relative and has no leading slash, yet the completion request lands on
    // /STATUS/v0/job-1 on the repo host.
    std::string startAnswer() const
    {
        return R"({"contentUri":")" + storageUrl() + R"(","statusUri":"STATUS/v0/job-1","version":3})";
    }
};

// An upload is three requests in order: a start POST that returns the storage URL and status path,
// a PUT of the file bytes to storage, and a completion POST. The value is the "length" from the
// completion answer.
TEST_F(UploadTest, ThreeStepsWithExactRequests)
{
    answerStart(startAnswer());
    answer("PUT", "storage", "/bucket/obj", {200});
    answerJson("POST", "repo", "/STATUS/v0/job-1", 200, R"({"length":3015,"version":4})");
    const auto ret = factory.Repo()->UploadContent("N", file);
    EXPECT_EQ(ret.httpCode, 200);
    EXPECT_EQ(ret.value, 3015u);
    EXPECT_FALSE(ret.exception);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/CONTENT/v0/N?s3uri=true&overwrite=true");
    EXPECT_EQ(requests[0].body, "");
    // The start POST has no body, yet it sends a zero length and a form content type.
    EXPECT_EQ(requests[0].headerLines,
              headerLines("repo", {tokenLine()},
                          {"Content-Length: 0", "Content-Type: application/x-www-form-urlencoded"}));
    // The storage address gets the bytes as they are on disk, and never the token.
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].target, "/bucket/obj?sig=a%2Fb&x=1");
    EXPECT_EQ(requests[1].body, content);
    EXPECT_EQ(requests[1].headerLines,
              headerLines("storage", {},
                          {"Content-Length: " + std::to_string(content.size()), "Expect: 100-continue"}));
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].target, "/STATUS/v0/job-1");
    // The completion body is fixed text with spaces, and its 25 bytes match the Content-Length
    // checked below.
    EXPECT_EQ(requests[2].body, "{ \"status\": \"completed\" }");
    EXPECT_EQ(requests[2].headerLines,
              headerLines("repo", {tokenLine(), "Content-Type: application/json"}, {"Content-Length: 25"}));
}

// Without contentUri the transfer has no address, so it fails before any second request. The
// result has httpCode 0 and value 0, and the nonzero curl code is what distinguishes this from a
// real server status.
TEST_F(UploadTest, StartAnswerWithoutContentUriFailsAtTheTransferWithStatusZero)
{
    answerStart(R"({"statusUri":"STATUS/v0/job-1"})");
    const auto ret = factory.Repo()->UploadContent("N", file);
    EXPECT_EQ(ret.httpCode, 0);
    EXPECT_EQ(ret.value, 0u);
    EXPECT_NE(ret.curl->curlCode(), 0);
    EXPECT_EQ(server.requestCount(), 1u);
}

// A completion answer without "length" gives 0 and no exception, so 0 alone does not signal
// failure.
TEST_F(UploadTest, CompletionWithoutLengthGivesZero)
{
    answerStart(startAnswer());
    answer("PUT", "storage", "/bucket/obj", {200});
    answerJson("POST", "repo", "/STATUS/v0/job-1", 200, R"({"version":4})");
    const auto ret = factory.Repo()->UploadContent("N", file);
    EXPECT_EQ(ret.httpCode, 200);
    EXPECT_EQ(ret.value, 0u);
    EXPECT_FALSE(ret.exception);
}

// Each step ends the upload with its own status, and the value stays 0. A start 500 or a non-JSON
// start stops after one request, the latter with an exception. A storage 403, or even a 201, stops
// after two requests. A completion 409 keeps 409 although its body has a length, unparsable
// completion text sets the exception, and a string length "12" gives 0 quietly.
TEST_F(UploadTest, EachStepStopsTheUploadWithItsOwnStatus)
{
    struct Case {
        int startStatus;
        std::string startBody;
        int storageStatus;
        int completionStatus;
        std::string completionBody;
        int expectedStatus;
        bool exception;
        size_t requests;
    };
    const Case cases[] = {
        {500, startAnswer(), 200, 200, "{}", 500, false, 1},
        {200, "not json", 200, 200, "{}", 200, true, 1},
        {200, startAnswer(), 403, 200, "{}", 403, false, 2},
        {200, startAnswer(), 201, 200, "{}", 201, false, 2},
        {200, startAnswer(), 200, 409, R"({"length":1})", 409, false, 3},
        {200, startAnswer(), 200, 200, "<html>", 200, true, 3},
        {200, startAnswer(), 200, 200, R"({"length":"12"})", 200, false, 3},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        answerJson("POST", "repo", "/CONTENT/v0/N", c.startStatus, c.startBody);
        answer("PUT", "storage", "/bucket/obj", {c.storageStatus});
        answerJson("POST", "repo", "/STATUS/v0/job-1", c.completionStatus, c.completionBody);
        const auto ret = factory.Repo()->UploadContent("N", file);
        EXPECT_EQ(ret.httpCode, c.expectedStatus) << c.startBody << " / " << c.completionBody;
        EXPECT_EQ(ret.value, 0u);
        EXPECT_EQ(ret.exception.has_value(), c.exception) << c.startBody << " / " << c.completionBody;
        EXPECT_EQ(server.requestCount(), c.requests);
    }
}

TEST_F(UploadTest, UnreadableFileUploadsEmptyContent)
{
    answerStart(startAnswer());
    answer("PUT", "storage", "/bucket/obj", {200});
    answerJson("POST", "repo", "/STATUS/v0/job-1", 200, R"({"length":0})");
    // A missing path and a directory both read as no bytes. The upload still makes all three
    // requests and PUTs an empty body with Content-Length 0.
    for (const std::string& path : {dir.file("missing"), dir.path()}) {
        server.clearRequests();
        const auto ret = factory.Repo()->UploadContent("N", path);
        EXPECT_EQ(ret.httpCode, 200) << path;
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[1].body, "");
        EXPECT_EQ(requests[1].header("Content-Length"), "0");
    }
}

// UnescapedPath decodes percent escapes, except an escaped slash in either case, which becomes
// "__X2F__" so it cannot split the path. EscapedPath percent-encodes each part and turns the
// marker back into "%2F". Leading, doubled and trailing slashes survive. A lone % is not an escape
// and is encoded as %25, and + ? # are encoded too.
TEST(RepoPathTest, EscapingKeepsSlashesInsideNamesAsOnePart)
{
    struct Case {
        const char* path;
        const char* unescaped;
        const char* normalised;
    };
    const Case cases[] = {
        {"r/c%2Fd/a%20b", "r/c__X2F__d/a b", "r/c%2Fd/a%20b"},
        {"r/a b/ü", "r/a b/ü", "r/a%20b/%C3%BC"},
        {"/lead//trail/", "/lead//trail/", "/lead//trail/"},
        {"r/x%2fy", "r/x__X2F__y", "r/x%2Fy"}, // a lower-case escape is still part of the name
        {"", "", ""},
        {"r/50%", "r/50%", "r/50%25"},
        {"r/a+b?c#d", "r/a+b?c#d", "r/a%2Bb%3Fc%23d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UnescapedPath(c.path), c.unescaped) << c.path;
        EXPECT_EQ(EscapedPath(UnescapedPath(c.path)), c.normalised) << c.path;
    }
    // The marker is restored even when it was not produced by UnescapedPath.
    EXPECT_EQ(EscapedPath("c__X2F__d"), "c%2Fd");
}
