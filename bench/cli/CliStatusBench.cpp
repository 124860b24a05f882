// `kivo status` wall time (a whole process: start-up, token file, probe, session, identity and sites) against the
// curl tool making the same four requests in one process with --next, alternating, in the same run.
#include "bench/foundation/BenchClock.h"
#include "sso/TokenStorage.h"
#include "tools/devcloud/DevcloudLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace {

struct ChildRun {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0; // user + system time of the child: less disturbed than wall time on a busy machine
};

// Runs a program to its end with its standard output discarded.
ChildRun runChild(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (rc != 0 || ::wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpuSeconds = cpuSeconds(usage);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
    std::string data = (std::filesystem::temp_directory_path() / "kivo-cli-bench-XXXXXX").string();
    if (!::mkdtemp(data.data()))
        return 1;
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::unsetenv("https_proxy");
    ::unsetenv("HTTPS_PROXY");
    ::unsetenv("SSL_CERT_FILE");

    devcloud::DevcloudLauncher cloud;
    cloud.start();
    ::setenv("CURL_CA_BUNDLE", cloud.caBundle().c_str(), 1);
    // The local platform is a domain of this deployment, or kivo sends it no token.
    const std::string deployment = data + "/deployment.json";
    std::ofstream(deployment) << cloud.deploymentOverride().dump();
    ::setenv("KIVO_DEPLOYMENT_OVERRIDE", deployment.c_str(), 1);
    const std::string domain = cloud.domain();
    const std::string token = cloud.issueToken("alice");
    SSO::TokenStorage(domain).SetToken(token);

    // The site query exactly as kivo sends it, taken from the platform's request log.
    cloud.clearLog();
    if (!runChild({KIVO_CLI_BIN, "--domain", domain, "status"}).ok) {
        std::fprintf(stderr, "bench_cli_status: kivo status failed\n");
        return 1;
    }
    std::string siteQuery;
    for (const auto& entry : cloud.requestLog("search"))
        siteQuery = entry["body"].get<std::string>();

    const std::string header = "KivoCloud-Token: " + token;
    const std::string info = cloud.url("proxy", "/session/current/info");
    const std::vector<std::string> curl{"curl",
                                        "-sS",
                                        "-o",
                                        "/dev/null",
                                        "-I",
                                        info,
                                        "--next",
                                        "-sS",
                                        "-o",
                                        "/dev/null",
                                        "-H",
                                        header,
                                        info,
                                        "--next",
                                        "-sS",
                                        "-o",
                                        "/dev/null",
                                        "-H",
                                        header,
                                        cloud.url("iam", "/rest/iam/getCurrentUserInfo"),
                                        "--next",
                                        "-sS",
                                        "-o",
                                        "/dev/null",
                                        "-H",
                                        header,
                                        "-H",
                                        "Content-Type: application/json",
                                        "--data-binary",
                                        siteQuery,
                                        cloud.url("search", "/_kivo/search/nodes/all/_search")};

    // Process start alone (loading the libraries, static initialisers, argument parsing), to tell start-up from
    // the requests when the ratio misses; and kivo's libraries alone, to tell what Qt Core costs from kivo's own.
    // curl --version is more than curl's start-up: it also initialises libcurl and OpenSSL and loads a library to
    // ask versions, so the empty programs are the fair start-up of each, and the rest of each run is its work.
    struct Series {
        const char* name;
        std::vector<std::string> args;
        std::vector<double> wallMs, cpuMs;
    };
    std::vector<Series> series{{"kivo status", {KIVO_CLI_BIN, "--domain", domain, "status"}, {}, {}},
                               {"curl, the same four requests", curl, {}, {}},
                               {"kivo --version (start-up)", {KIVO_CLI_BIN, "--version"}, {}, {}},
                               {"curl --version (start-up, more)", {"curl", "--version"}, {}, {}},
                               {"Qt Core + libcurl, empty main", {KIVO_LIBRARIES_ONLY_BIN}, {}, {}},
                               {"libcurl alone, empty main", {KIVO_LIBCURL_ONLY_BIN}, {}, {}}};
    for (int i = 0; i < rounds; ++i) {
        for (auto& s : series) {
            const ChildRun run = runChild(s.args);
            if (!run.ok) {
                std::fprintf(stderr, "bench_cli_status: a run of %s failed\n", s.name);
                return 1;
            }
            s.wallMs.push_back(run.seconds * 1000);
            s.cpuMs.push_back(run.cpuSeconds * 1000);
        }
    }
    for (const auto& s : series)
        std::printf("  %-30s wall %6.1f ms, cpu %6.1f ms (medians of %d)\n", s.name, median(s.wallMs), median(s.cpuMs),
                    rounds);
    const double k = median(series[0].wallMs), c = median(series[1].wallMs);
    std::printf("kivo status (median of %d): %.1f ms, curl tool with the same four requests: %.1f ms, ratio %.2f "
                "(target <= 1.2); cpu ratio %.2f; start-up difference %.1f ms wall; loading Qt Core (the empty "
                "programs' difference) %.1f ms wall, %.1f ms cpu\n",
                rounds, k, c, k / c, median(series[0].cpuMs) / median(series[1].cpuMs),
                median(series[2].wallMs) - median(series[3].wallMs),
                median(series[4].wallMs) - median(series[5].wallMs), median(series[4].cpuMs) - median(series[5].cpuMs));
    // Each run less the empty program with its libraries: the work of the requests, start-up aside.
    std::printf("beyond loading their libraries: kivo status %.1f ms wall, %.1f ms cpu; curl %.1f ms wall, %.1f ms "
                "cpu\n",
                k - median(series[4].wallMs), median(series[0].cpuMs) - median(series[4].cpuMs),
                c - median(series[5].wallMs), median(series[1].cpuMs) - median(series[5].cpuMs));
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
    return 0;
}
