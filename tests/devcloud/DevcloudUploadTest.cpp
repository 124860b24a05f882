/*
 * Drives the repository's three-step upload against a shared development server over HTTPS. It
 * creates a document node, asks for upload locations, streams the bytes to the storage host, then
 * posts completion to the returned status path. The fixture resets the shared server and issues a
 * fresh token before each test. Its helpers must run in order, since startUpload records nodeId
 * for the later download and node lookups. Upload bodies come from pattern, so a 100 MiB body is
 * produced on the fly and a downloaded body can be rebuilt for comparison.
 */
#include "tests/devcloud/CurlClient.h"
#include "tests/support/SharedCloud.h"

#include <gtest/gtest.h>

#include <cstring>

using nlohmann::json;

namespace {

// Deterministic content that no one has to keep in memory: byte i is a function of i.
size_t pattern(char* buffer, size_t size, uint64_t offset)
{
    // Fills every requested byte and returns size, so the request's stream length alone decides
    // where the body ends. Byte i depends only on offset + i, so a chunk at any offset comes out
    // the same as in a single pass, which lets the download check rebuild the sent bytes.
    for (size_t i = 0; i < size; ++i) {
        uint64_t x = offset + i;
        buffer[i] = static_cast<char>((x * 2654435761u) >> 13);
    }
    return size;
}

class DevcloudUploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resets the one server all tests share, so uploads left by an earlier test cannot answer
        // this one.
        cloud.resetState();
        // Replaces the placeholder client, built with an empty string, by one that trusts the
        // server's certificate bundle.
        http = CurlClient(cloud.caBundle());
        token = cloud.issueToken("alice");
    }

    // Creates a document and runs the first upload step; returns the start answer.
    json startUpload(const std::string& name)
    {
        CurlAnswer created = http.put(cloud.url("repo", "/NODE/v1/ACMEREPO000001/Library/" + name + "?overwrite=false"),
                                      R"({"nodeType":"Document","properties":{"type":"DOCUMENT"}})", token);
        // EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions
        // returning void. On failure nodeId may stay empty, and the caller's own checks then fail.
        EXPECT_EQ(created.status, 200) << created.body;
        nodeId = created.json().value("id", "");
        // Second step: with s3uri=true the answer carries a contentUri on the storage host, a
        // statusUri relative to the repository host, and a version.
        CurlAnswer start = http.post(cloud.url("repo", "/CONTENT/v0/" + nodeId + "?s3uri=true&overwrite=true"), "",
                                     token);
        EXPECT_EQ(start.status, 200) << start.body;
        return start.json();
    }

    CurlAnswer putContent(const std::string& contentUri, uint64_t length)
    {
        CurlClient::Request put;
        put.method = "PUT";
        put.url = contentUri;
        put.streamLength = length;
        // The body is pulled from pattern in pieces rather than held in memory; no token is passed
        // for this request.
        put.source = pattern;
        return http.send(put);
    }

    CurlAnswer complete(const std::string& statusUri)
    {
        // statusUri has no leading slash, so one is added between the repository base URL and it.
        return http.post(cloud.url("repo", "/" + statusUri), R"({ "status": "completed" })", token);
    }

    devcloud::DevcloudLauncher& cloud = testsupport::sharedCloud();
    CurlClient http{""};
    std::string token;
    std::string nodeId;
};

TEST_F(DevcloudUploadTest, HundredMebibytesGoThroughThreeStepsWithoutTheServerHoldingThem)
{
    // 104857600 bytes; the memory check below allows growth under a quarter of this.
    const uint64_t size = 100ULL * 1024 * 1024;
    // VmHWM is a high-water mark, so this is the peak reached before the upload, and the later
    // reading can only be equal or higher.
    long before = cloud.peakMemoryKiB();

    json start = startUpload("big.bin");
    ASSERT_TRUE(start.is_object()) << start.dump();
    const std::string contentUri = start.value("contentUri", "");
    const std::string statusUri = start.value("statusUri", "");
    // rfind from position 0 can only match at the start, so this checks that the content URL
    // begins with the storage host's base URL.
    ASSERT_EQ(contentUri.rfind(cloud.url("storage", "/"), 0), 0u) << contentUri;
    // Relative to the repository host; checked for presence first, so a missing field fails instead of misreading.
    ASSERT_FALSE(statusUri.empty()) << start.dump();
    EXPECT_NE(statusUri.front(), '/');
    EXPECT_TRUE(start.contains("version") && start.at("version").is_number()) << start.dump();

    CurlAnswer put = putContent(contentUri, size);
    ASSERT_EQ(put.code, CURLE_OK);
    ASSERT_EQ(put.status, 200) << put.body;

    CurlAnswer done = complete(statusUri);
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(done.json()["length"], size);

    CurlAnswer info = http.get(cloud.url("repo", "/NODE/v1/" + nodeId), token);
    EXPECT_EQ(info.json()["contentLength"], size);
    EXPECT_EQ(info.json()["content"]["content"]["version"], 1);

    long peak = cloud.peakMemoryKiB();
    std::cout << "devcloud peak memory (VmHWM): before " << before << " KiB, after 100 MiB upload " << peak << " KiB\n";
    ASSERT_GT(peak, 0);
    // Judge the growth, not the absolute figure: sanitizer builds start far higher.
    EXPECT_LT((peak - before) * 1024, static_cast<long>(size / 4));
}

TEST_F(DevcloudUploadTest, ContentComesBackAsUploadedAndStepsOutOfOrderAreRefused)
{
    json start = startUpload("small.bin");
    ASSERT_TRUE(start.is_object()) << start.dump();
    const std::string statusUri = start.value("statusUri", "");
    ASSERT_FALSE(statusUri.empty()) << start.dump();

    EXPECT_EQ(complete(statusUri).status, 409); // nothing uploaded yet
    // 100000 bytes from offset 0, which the download comparison regenerates with the same pattern.
    ASSERT_EQ(putContent(start.value("contentUri", ""), 100000).status, 200);
    ASSERT_EQ(complete(statusUri).status, 200);
    EXPECT_EQ(complete(statusUri).status, 404); // finished uploads are gone
    EXPECT_EQ(putContent(start.value("contentUri", ""), 10).status, 404);

    CurlAnswer download = http.get(cloud.url("repo", "/CONTENT/v0/" + nodeId), token);
    ASSERT_EQ(download.status, 200);
    std::string expected(100000, '\0');
    pattern(expected.data(), expected.size(), 0);
    // EXPECT_TRUE on the comparison keeps a failure from printing both 100000-byte strings, which
    // EXPECT_EQ would do.
    EXPECT_TRUE(download.body == expected);

    // Folders hold no content; uploads need a token; the completion body is checked.
    EXPECT_EQ(
        http.post(cloud.url("repo", "/CONTENT/v0/ACMEREPO000001-library?s3uri=true&overwrite=true"), "", token).status,
        400);
    // Same upload start as above, with the token left out.
    EXPECT_EQ(http.post(cloud.url("repo", "/CONTENT/v0/" + nodeId + "?s3uri=true&overwrite=true"), "").status, 401);
    json again = startUpload("other.bin");
    ASSERT_TRUE(again.is_object()) << again.dump();
    // A completion body whose status is anything but completed is refused with 400.
    EXPECT_EQ(http.post(cloud.url("repo", "/" + again.value("statusUri", "")), R"({"status":"failed"})", token).status,
              400);
}

} // namespace
