/*
 * Builds a synthetic search answer with a fixed number of hits and checks once that DecodeSites
 * turns it into one record per hit. It then times a plain nlohmann parse of the same body and
 * three decoders (NodeBases, Sites, NodeSources) with medianSeconds. It prints each as
 * microseconds per hit and as a ratio to the parse, so the parse is the baseline each decoder is
 * set against.
 */
#include "bench/foundation/BenchClock.h"
#include "cloudapi/Search.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

// Decoding a 512-hit search answer into records, per hit, against parsing the same body alone.
namespace {

// Each timed lambda adds a result size into this volatile, so the compiler cannot drop a parse or
// decode whose result is otherwise unused.
volatile size_t sSink = 0;

std::string answer(int hits)
{
    std::string body = R"({"took":3,"timed_out":false,"hits":{"total":100000,"max_score":1.0,"hits":[)";
    for (int i = 0; i < hits; ++i) {
        const std::string n = std::to_string(i);
        // Only hits after the first get a leading comma, so 3 hits give {..},{..},{..}; the suffix
        // n makes each id, path and site name distinct.
        body += std::string(i ? "," : "") + R"({"_index":"nodes","_id":"ACMEREPO000001-)" + n +
                R"(","_score":1.0,"_source":{"nodeId":"ACMEREPO000001-)" + n +
                R"(","path":"ACMEREPO000001/Projects/Brochure/file-)" + n + R"(.pdf","name":"file-)" + n +
                R"(.pdf","nodeType":"Document","kc_s@siteName":"Site )" + n +
                R"(","kc_s@title":"Title","kc_s@applicationType":["Print","Web"]}})";
    }
    // Closes the hits array, the hits object and the outer object in that order.
    return body + "]}}";
}

} // namespace

int main()
{
    constexpr int kHits = 512;
    constexpr int kRounds = 201;
    const std::string body = answer(kHits);
    // Checked before any timing, so that a body that fails to decode or loses hits is never timed
    // as if it were the normal path.
    const auto check = KivoCloudAPI::Search::DecodeSites(body);
    if (check.exception || check.value.size() != kHits) {
        std::fprintf(stderr, "bench_cloudapi_search_decode: the answer did not decode\n");
        return 1;
    }

    const double parse = medianSeconds(kRounds, [&] { sSink = sSink + nlohmann::json::parse(body).size(); });
    const double bases = medianSeconds(kRounds, [&] {
        sSink = sSink + KivoCloudAPI::Search::DecodeNodeBases(body).value.size();
    });
    const double sites = medianSeconds(kRounds,
                                       [&] { sSink = sSink + KivoCloudAPI::Search::DecodeSites(body).value.size(); });
    const double sources = medianSeconds(kRounds, [&] {
        sSink = sSink + KivoCloudAPI::Search::DecodeNodeSources(body).value.size();
    });

    std::printf("Search answer of %d hits (%zu bytes), median of %d runs\n", kHits, body.size(), kRounds);
    // Per-hit figure: median seconds times 1e6 over 512, e.g. 2.56 ms for the whole body gives
    // 5.00 us/hit.
    std::printf("  plain JSON parse (baseline) %7.2f us/hit\n", parse * 1e6 / kHits);
    std::printf("  NodeBase decoding           %7.2f us/hit  ratio to parse %.2f\n", bases * 1e6 / kHits,
                bases / parse);
    std::printf("  Site decoding               %7.2f us/hit  ratio to parse %.2f\n", sites * 1e6 / kHits,
                sites / parse);
    std::printf("  NodeSource decoding         %7.2f us/hit  ratio to parse %.2f\n", sources * 1e6 / kHits,
                sources / parse);
    return 0;
}
