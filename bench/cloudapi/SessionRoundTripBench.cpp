#include "bench/cloudapi/BenchProcess.h"
#include "bench/foundation/BenchClock.h"
#include "bench/foundation/PlainCurl.h"
#include "cloudapi/Factory.h"
#include "tests/support/LoopbackServer.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

// One session-info round trip over loopback HTTPS: Proxy::CurrentSessionInfo (request, answer, decoding) against
// a plain libcurl easy handle in the same process sending the same request bytes, once with a new handle per
// call (a new connection and TLS handshake each time) and once with one handle kept (its connection kept); the
// curl tool making the same request is a second line (its time includes starting the process).
int main()
{
    testsupport::LoopbackServer server(testsupport::LoopbackServer::Scheme::Https, {"proxy.bench.localhost"});
    server.setResponse("GET", "/session/current/info",
                       {200,
                        {{"Content-Type", "application/json"}, {"Server", "bench"}},
                        R"({"userid":"u","userInfo":{"user":{"profile":{"login":"alice","email":"a@x.example",)"
                        R"("firstName":"Alice","lastName":"Anders","companyCode":"ACME"}}}})"});
    ::setenv("CURL_CA_BUNDLE", server.caPath().c_str(), 1);
    const std::string domain = "bench.localhost:" + std::to_string(server.port());
    const KivoCloudAPI::Factory factory(domain, "bench-token");
    const std::string url = "https://proxy." + domain + "/session/current/info";

    // The baselines send the header lines the client library sent, in its order.
    bool ok = factory.Proxy()->CurrentSessionInfo().httpCode == 200;
    const testsupport::RecordedRequest sent = server.lastRequest();
    PlainRequest request;
    request.url = url;
    for (const auto& line : sent.headerLines)
        if (line.rfind("Host:", 0) != 0)
            request.headers.push_back(line);
    PlainCurl kept;
    server.clearRequests();
    ok = ok && kept.perform(request) && kept.status == 200;
    const bool sameBytes = server.lastRequest().headerLines == sent.headerLines;

    constexpr int kRounds = 51;
    const std::vector<double> medians =
        interleavedMedianSeconds(kRounds, {
                                              [&] {
                                                  const auto ret = factory.Proxy()->CurrentSessionInfo();
                                                  ok = ok && ret.httpCode == 200 && ret.value.login == "alice";
                                              },
                                              [&] {
                                                  PlainCurl fresh;
                                                  ok = ok && fresh.perform(request) && fresh.status == 200;
                                              },
                                              [&] { ok = ok && kept.perform(request) && kept.status == 200; },
                                          });
    const double tool = medianSeconds(15, [&] {
        ok = ok && runChild({"curl", "--silent", "--show-error", "--fail", "--cacert", server.caPath(), "--output",
                             "/dev/null", "--header", "KivoCloud-Token: bench-token", url})
                       .ok;
    });
    if (!ok) {
        std::fprintf(stderr, "bench_cloudapi_session: a round trip failed\n");
        return 1;
    }
    const double client = medians[0], fresh = medians[1], reused = medians[2];
    std::printf("Session-info round trip over loopback HTTPS, median of %d rounds (variants in turns); baseline "
                "requests byte for byte the same as the client's: %s\n",
                kRounds, sameBytes ? "yes" : "NO");
    std::printf("  Proxy::CurrentSessionInfo %.3f ms\n", client * 1e3);
    std::printf("  plain libcurl, new handle per call %.3f ms   ratio client/baseline = %.2f\n", fresh * 1e3,
                client / fresh);
    std::printf("  plain libcurl, one handle kept     %.3f ms   ratio client/baseline = %.2f\n", reused * 1e3,
                client / reused);
    std::printf("  curl tool (process start included) %.3f ms   ratio client/tool = %.2f\n", tool * 1e3, client / tool);
    return 0;
}
