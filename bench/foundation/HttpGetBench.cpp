#include "bench/foundation/BenchClock.h"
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
    const double wrapper = medianSeconds(kRounds, [&] {
        CurlWrapper w(url);
        ok = ok && w.get() && w.httpCode() == 200 && w.body().size() == body.size();
    });
    const double tool = medianSeconds(kRounds, [&] { ok = ok && curlTool(url); });
    ::unsetenv("CURL_CA_BUNDLE");
    if (!ok) {
        std::fprintf(stderr, "bench_http_get: a %s transfer failed\n", label);
        return false;
    }
    const double mib = static_cast<double>(body.size()) / (1 << 20);
    std::printf("  %-5s CurlWrapper %.1f ms (%.0f MiB/s), curl tool to /dev/null %.1f ms (%.0f MiB/s); "
                "ratio CurlWrapper/curl = %.2f\n",
                label, wrapper * 1e3, mib / wrapper, tool * 1e3, mib / tool, wrapper / tool);
    return true;
}

} // namespace

int main()
{
    const std::string body(64u << 20, 'k');
    std::printf("64 MiB GET over loopback, median of 7 runs (curl tool time includes its process start)\n");
    const bool http = runScheme(testsupport::LoopbackServer::Scheme::Http, "HTTP", body);
    const bool https = runScheme(testsupport::LoopbackServer::Scheme::Https, "HTTPS", body);
    return http && https ? 0 : 1;
}
