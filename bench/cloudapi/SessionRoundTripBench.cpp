#include "bench/cloudapi/BenchProcess.h"
#include "bench/foundation/BenchClock.h"
#include "cloudapi/Factory.h"
#include "tests/support/LoopbackServer.h"

#include <cstdio>
#include <cstdlib>

// One session-info round trip over loopback HTTPS: Proxy::CurrentSessionInfo (request, answer, decoding) against
// the curl command-line tool making the same request (its time includes starting the process).
int main()
{
    testsupport::LoopbackServer server(testsupport::LoopbackServer::Scheme::Https, {"proxy.bench.localhost"});
    server.setResponse("GET", "/session/current/info",
                       {200, {{"Content-Type", "application/json"}, {"Server", "bench"}},
                        R"({"userid":"u","userInfo":{"user":{"profile":{"login":"alice","email":"a@x.example",)"
                        R"("firstName":"Alice","lastName":"Anders","companyCode":"ACME"}}}})"});
    ::setenv("CURL_CA_BUNDLE", server.caPath().c_str(), 1);
    const std::string domain = "bench.localhost:" + std::to_string(server.port());
    const KivoCloudAPI::Factory factory(domain, "bench-token");
    const std::string url = "https://proxy." + domain + "/session/current/info";

    constexpr int kRounds = 51;
    bool ok = true;
    const double client = medianSeconds(kRounds, [&] {
        const auto ret = factory.Proxy()->CurrentSessionInfo();
        ok = ok && ret.httpCode == 200 && ret.value.login == "alice";
    });
    const double tool = medianSeconds(kRounds, [&] {
        ok = ok && runChild({"curl", "--silent", "--show-error", "--fail", "--cacert", server.caPath(), "--output",
                             "/dev/null", "--header", "KivoCloud-Token: bench-token", url})
                       .ok;
    });
    if (!ok) {
        std::fprintf(stderr, "bench_cloudapi_session: a round trip failed\n");
        return 1;
    }
    std::printf("Session-info round trip over loopback HTTPS, median of %d runs (new connection each time)\n",
                kRounds);
    std::printf("  Proxy::CurrentSessionInfo %.2f ms, curl tool %.2f ms; ratio client/curl = %.2f\n", client * 1e3,
                tool * 1e3, client / tool);
    return 0;
}
