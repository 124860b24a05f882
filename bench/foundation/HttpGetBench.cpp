// A 64 MiB GET over loopback through CurlWrapper, against a plain libcurl easy handle in the same process making
// the same request (body kept in memory, as CurlWrapper keeps it; and body dropped, the floor), and the curl tool.
#include "bench/foundation/BenchClock.h"
#include "bench/foundation/PlainCurl.h"
#include "http/CurlWrapper.h"
#include "tests/support/LoopbackServer.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs the curl tool; false when it cannot be started or fails.
bool curlTool(const std::string& url)
{
    std::vector<std::string> args = {"curl", "--silent", "--show-error", "--fail", "--output", "/dev/null", url};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool runScheme(testsupport::LoopbackServer::Scheme scheme, const char* label, const std::string& body)
{
    testsupport::LoopbackServer server(scheme);
    server.setResponse("GET", "/blob", {200, {{"Content-Type", "application/octet-stream"}}, body});
    const std::string url = server.url("/blob");
    if (scheme == testsupport::LoopbackServer::Scheme::Https)
        ::setenv("CURL_CA_BUNDLE", server.caPath().c_str(), 1);

    bool ok = true;
    constexpr int kRounds = 7;
    PlainCurl kept(true), dropped(false);
    PlainRequest request;
    request.url = url;
    // Each keeps its connection from round to round (CurlWrapper through its shared caches).
    const std::vector<double> medians = interleavedMedianSeconds(
        kRounds,
        {
            [&] {
                CurlWrapper w(url);
                ok = ok && w.get() && w.httpCode() == 200 && w.body().size() == body.size();
            },
            [&] {
                ok = ok && kept.perform(request) && kept.status == 200 && kept.body.size() == body.size();
                std::string().swap(kept.body); // freed, as CurlWrapper frees its body with the object
            },
            [&] { ok = ok && dropped.perform(request) && dropped.status == 200 && dropped.received == body.size(); },
            [&] { ok = ok && curlTool(url); },
        });
    const double wrapper = medians[0], plain = medians[1], floor = medians[2], tool = medians[3];
    ::unsetenv("CURL_CA_BUNDLE");
    if (!ok) {
        std::fprintf(stderr, "bench_http_get: a %s transfer failed\n", label);
        return false;
    }
    const double mib = static_cast<double>(body.size()) / (1 << 20);
    std::printf("  %-5s CurlWrapper %6.1f ms (%4.0f MiB/s)  plain libcurl, body kept %6.1f ms (%4.0f MiB/s)  "
                "throughput ratio CurlWrapper/libcurl = %.2f\n",
                label, wrapper * 1e3, mib / wrapper, plain * 1e3, mib / plain, plain / wrapper);
    std::printf("        plain libcurl, body dropped %6.1f ms (%4.0f MiB/s); curl tool to /dev/null %6.1f ms "
                "(%4.0f MiB/s, includes its process start)\n",
                floor * 1e3, mib / floor, tool * 1e3, mib / tool);
    return true;
}

} // namespace

int main()
{
    const std::string body(64u << 20, 'k');
    std::printf("64 MiB GET over loopback, median of 7 rounds (variants measured in turns)\n");
    const bool http = runScheme(testsupport::LoopbackServer::Scheme::Http, "HTTP", body);
    const bool https = runScheme(testsupport::LoopbackServer::Scheme::Https, "HTTPS", body);
    return http && https ? 0 : 1;
}
