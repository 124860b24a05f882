/*
 * Feeds every response decoder bad input and checks that each failure comes back as an exception
 * set inside the result. decoders() pairs each decoder with one valid body and a lambda that runs
 * it and reduces the result to a pair: whether the exception is set, and how many records a list
 * decoder returned. The tests run that table over truncations, non-JSON text, deep nesting, huge
 * bodies and wrong top-level types. Other tests check the JsonRead depth limit and the link,
 * preference and hop helpers, which must not throw.
 */
#include "cloudapi/CloudOperator.h"
#include "cloudapi/Color.h"
#include "cloudapi/IAM.h"
#include "cloudapi/JsonRead.h"
#include "cloudapi/Orra.h"
#include "cloudapi/Proxy.h"
#include "cloudapi/Repo.h"
#include "cloudapi/Search.h"
#include "cloudapi/ServiceAvailability.h"
#include "cloudapi/TokenAPI.h"

#include <gtest/gtest.h>

#include <functional>

using namespace KivoCloudAPI;

namespace {

// One decoder: a valid answer and a run that reports whether the exception was set and how many records came out.
struct DecoderCase {
    const char* name;
    std::string valid;
    // Wraps the decoder so every result type reduces to the same pair shape.
    std::function<std::pair<bool, size_t>(const std::string&)> run;
};

// Chosen by partial ordering for decoders whose value is a vector, so the second element is the
// real record count.
template <typename T>
std::pair<bool, size_t> outcome(const Decoded<std::vector<T>>& d)
{
    return {d.exception.has_value(), d.value.size()};
}

// Fallback for single-value results. Its count is always 0, so the truncation test's count check
// only constrains list decoders.
template <typename T>
std::pair<bool, size_t> outcome(const Decoded<T>& d)
{
    return {d.exception.has_value(), 0};
}

// Wraps one _source object in the search answer shape. For example, hits("{}") gives
// {"hits":{"total":1,"hits":[{"_source":{}}]}}.
std::string hits(const std::string& source)
{
    return R"({"hits":{"total":1,"hits":[{"_source":)" + source + "}]}}";
}

// Names here are the keys the wrong-type test looks up. The node ex case asks for field "f", which
// its source carries.
std::vector<DecoderCase> decoders()
{
    return {
        {"session", R"({"userid":"u","userInfo":{"user":{"profile":{"login":"l"}}}})",
         [](const std::string& b) { return outcome(Proxy::DecodeSessionInfo(b)); }},
        {"sessions", R"([{"id":"1","logTag":"a","creationTime":"t","refreshTime":"r"}])",
         [](const std::string& b) { return outcome(Proxy::DecodeSessions(b)); }},
        {"user", R"({"repoid":"r","userid":"u"})",
         [](const std::string& b) { return outcome(IAM::DecodeUserInfo(b)); }},
        {"user text", R"({"repoid":"r"})",
         [](const std::string& b) { return outcome(IAM::DecodeUserInfoAsString(b)); }},
        {"organizations", R"({"data":[{"name":"n"}]})",
         [](const std::string& b) { return outcome(IAM::DecodeOrganizations(b)); }},
        {"organization", R"({"name":"n"})", [](const std::string& b) { return outcome(IAM::DecodeOrganization(b)); }},
        {"locks", R"({"locks":{"k":"o"}})", [](const std::string& b) { return outcome(Repo::DecodeLocks(b)); }},
        {"node info", R"({"id":"i","state":1,"content":{"content":{"version":2}}})",
         [](const std::string& b) { return outcome(Repo::DecodeNodeInfo(b)); }},
        {"node core", R"({"id":"i","path":"p"})",
         [](const std::string& b) { return outcome(Repo::DecodeNodeCore(b)); }},
        {"deleted id", R"({"id":"i","path":"p"})",
         [](const std::string& b) { return outcome(Repo::DecodeDeletedId(b)); }},
        {"upload start", R"({"contentUri":"https://s/x","statusUri":"s"})",
         [](const std::string& b) { return outcome(Repo::DecodeUploadStart(b)); }},
        {"upload completion", R"({"length":5})",
         [](const std::string& b) { return outcome(Repo::DecodeUploadCompletion(b)); }},
        {"node bases", hits(R"({"nodeId":"n"})"),
         [](const std::string& b) { return outcome(Search::DecodeNodeBases(b)); }},
        {"node sources", hits(R"({"nodeId":"n"})"),
         [](const std::string& b) { return outcome(Search::DecodeNodeSources(b)); }},
        {"node ex", hits(R"({"nodeId":"n","f":"v"})"),
         [](const std::string& b) { return outcome(Search::DecodeNodeExs(b, {"f"})); }},
        {"sites", hits(R"({"nodeId":"n","kc_s@applicationType":["a"]})"),
         [](const std::string& b) { return outcome(Search::DecodeSites(b)); }},
        {"organization infos", hits(R"({"nodeId":"n"})"),
         [](const std::string& b) { return outcome(Search::DecodeOrganizationInfos(b)); }},
        {"okta user", hits(R"({"kc_s@email":"e"})"),
         [](const std::string& b) { return outcome(Search::DecodeOktaIDUserInfo(b)); }},
        {"ink books", R"({"organizations":[{"readableName":"o","inkBooks":{"k":{"name":"n"}}}]})",
         [](const std::string& b) { return outcome(Color::DecodeInkBooks(b)); }},
        {"orra sites", R"({"result":[{"id":"1"}]})",
         [](const std::string& b) { return outcome(Orra::DecodeSites(b)); }},
    };
}

} // namespace

// Baseline for the other tests. Without it, a rejection in a later test could just mean the valid
// body was already refused.
TEST(DecoderBadInputTest, ValidAnswersDecodeWithoutException)
{
    for (const auto& d : decoders())
        EXPECT_FALSE(d.run(d.valid).first) << d.name;
}

// Every proper prefix, from empty up to one byte short, must be rejected, and list decoders must
// return no partial records. A 10-byte valid body gives 10 runs, n = 0 to 9.
TEST(DecoderBadInputTest, EveryTruncationIsAnExceptionResult)
{
    for (const auto& d : decoders()) {
        for (size_t n = 0; n < d.valid.size(); ++n) {
            const auto [exception, count] = d.run(d.valid.substr(0, n));
            EXPECT_TRUE(exception) << d.name << " cut at " << n;
            EXPECT_EQ(count, 0u) << d.name << " cut at " << n;
        }
    }
}

// The bodies are an HTML error page, empty and blank text, non-UTF-8 leading bytes, an embedded
// NUL, single quotes, trailing text, a comment, an invalid UTF-8 sequence, NaN and a leading zero.
// None is strict JSON, so every decoder must report an exception. The explicit length 9 keeps the
// NUL inside the string.
TEST(DecoderBadInputTest, NonJsonIsAnExceptionResult)
{
    const std::string bodies[] = {"<html><body>502 Bad Gateway</body></html>",
                                  "",
                                  " ",
                                  "\xff\xfe{}",
                                  std::string("{\"a\":\"\0\"}", 9),
                                  "{'a':1}",
                                  "{\"a\":1} trailing",
                                  "/* c */{}",
                                  "\"\xc3\x28\"",
                                  "NaN",
                                  "{\"a\":01}"};
    for (const auto& d : decoders())
        for (const auto& body : bodies)
            EXPECT_TRUE(d.run(body).first) << d.name << ": " << body;
}

// The deep bodies are 200000 open brackets and 100000 nested objects. Each decoder must reject
// them as an exception result, also when the deep value sits inside a field it reads.
TEST(DecoderBadInputTest, DeepNestingIsRefusedWithoutRecursing)
{
    const std::string deepArray = std::string(200000, '[') + std::string(200000, ']');
    std::string deepObject;
    for (int i = 0; i < 100000; ++i)
        deepObject += "{\"a\":";
    deepObject += "1" + std::string(100000, '}');
    const std::string deepInField = R"({"data":)" + deepArray + R"(,"locks":)" + deepArray + "}";
    for (const auto& d : decoders())
        for (const std::string* body : std::vector<const std::string*>{&deepArray, &deepObject, &deepInField})
            EXPECT_TRUE(d.run(*body).first) << d.name;
}

// That many nested arrays parse and one more level throws. The string starts with an escaped
// quote: if the scanner took \" as the string's end, the 2000 brackets inside it would count
// toward the limit.
TEST(DecoderBadInputTest, NestingLimitCountsOnlyStructure)
{
    const std::string atLimit = std::string(JsonRead::kMaxDepth, '[') + std::string(JsonRead::kMaxDepth, ']');
    EXPECT_NO_THROW(JsonRead::Parse(atLimit));
    EXPECT_ANY_THROW(JsonRead::Parse("[" + atLimit + "]"));
    // Brackets inside strings, also after escaped quotes, are text.
    const std::string text = "[\"\\\"" + std::string(2000, '[') + "\"]";
    EXPECT_NO_THROW(JsonRead::Parse(text));
}

// Size alone must not fail a decode. All 100000 hits come back in order, the last being n99999,
// and a 4 << 20 = 4194304-byte field keeps its full length.
TEST(DecoderBadInputTest, HugeAnswersDecodeCompletely)
{
    std::string many = R"({"hits":{"total":100000,"hits":[)";
    for (int i = 0; i < 100000; ++i)
        many += std::string(i ? "," : "") + R"({"_source":{"nodeId":"n)" + std::to_string(i) + R"("}})";
    many += "]}}";
    const auto decoded = Search::DecodeNodeBases(many);
    EXPECT_FALSE(decoded.exception);
    ASSERT_EQ(decoded.value.size(), 100000u);
    EXPECT_EQ(decoded.value.back().nodeId, "n99999");

    const std::string bigText(4 << 20, 'x');
    const auto user = IAM::DecodeUserInfo(R"({"repoid":")" + bigText + "\"}");
    EXPECT_FALSE(user.exception);
    EXPECT_EQ(user.value.repoid.size(), bigText.size());
}

TEST(DecoderBadInputTest, WrongTypesAtTheTopLevel)
{
    // Lenient decoders default; strict ones fail. {body, decoder name, exception expected}
    struct Case {
        const char* decoder;
        const char* body;
        bool exception;
    };
    const Case cases[] = {
        {"session", "null", true},
        {"sessions", "true", true},
        {"user", "\"s\"", false},
        {"user text", "5", false},
        {"organizations", "5", false},
        {"organization", "[]", false},
        {"locks", "\"s\"", false},
        {"node info", "5", false},
        {"node core", "[]", false},
        {"deleted id", "[]", false},
        {"upload start", "1", false},
        {"upload completion", "[]", false},
        {"node bases", "[]", false},
        {"sites", "null", false},
        {"okta user", "[]", false},
        {"ink books", "[]", false},
        {"orra sites", "[]", false},
        {"orra sites", R"({"result":"x"})", true},
        {"node bases", R"({"hits":null})", true},
        {"upload completion", R"({"length":-3.5})", false},
        {"node info", R"({"state":1e40,"contentLength":-1e40,"content":{"content":{"version":-1e40}}})", false},
    };
    // Cases find decoders by table name, so a misspelt name stops at the ASSERT instead of being
    // skipped.
    const auto all = decoders();
    for (const auto& c : cases) {
        const auto it = std::find_if(all.begin(), all.end(),
                                     [&](const DecoderCase& d) { return d.name == std::string(c.decoder); });
        ASSERT_NE(it, all.end()) << c.decoder;
        EXPECT_EQ(it->run(c.body).first, c.exception) << c.decoder << ": " << c.body;
    }
    // Out-of-range numbers are clamped, not rejected. A state of 1e40 becomes INT32_MAX, a version
    // of -1e40 becomes INT32_MIN, and the unsigned length of -1e40 becomes 0.
    const auto node = Repo::DecodeNodeInfo(
        R"({"state":1e40,"contentLength":-1e40,"content":{"content":{"version":-1e40}}})");
    EXPECT_EQ(node.value.state, INT32_MAX);
    EXPECT_EQ(node.value.contentLength, 0u);
    EXPECT_EQ(node.value.version, INT32_MIN);
}

// Neither helper throws. DecodeLink gives an empty string for a missing, mistyped or unparsable
// link. Answer gives null JSON for bad bodies, for the false flag, for status 201 and for 100000
// open brackets.
TEST(DecoderBadInputTest, LinkAndPreferenceAnswersNeverThrow)
{
    for (const char* body : {"", "[", "{\"link\":[]}", "null", "\xff", "[{\"link\":\"L\"}]"})
        EXPECT_EQ(TokenAPI::DecodeLink(body), "") << body;
    for (const char* body : {"", "[", "\xff", "{\"a\":1}}"})
        EXPECT_TRUE(CloudOperator::Answer(200, true, body).is_null()) << body;
    EXPECT_EQ(TokenAPI::DecodeLink(R"({"link":"L"})"), "L");
    EXPECT_TRUE(CloudOperator::Answer(200, false, "{}").is_null());
    EXPECT_TRUE(CloudOperator::Answer(201, true, "{}").is_null());
    EXPECT_TRUE(CloudOperator::Answer(200, true, std::string(100000, '[')).is_null());
}

// HopBody replaces each invalid byte with U+FFFD, which is EF BF BD in UTF-8, instead of throwing.
// It also drops the scheme, leaving "//x/" before them.
TEST(DecoderBadInputTest, HopBodyWithInvalidUtf8DoesNotThrow)
{
    std::string body;
    EXPECT_NO_THROW(body = TokenAPI::HopBody("https://x/\xff\xfe", std::nullopt, "d"));
    EXPECT_EQ(body, "{\"target\":\"//x/\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}
