#include "bench/cloudapi/BenchProcess.h"
#include "cloudapi/Factory.h"
#include "helpers/QVFiles.h"
#include "http/CurlWrapper.h"
#include "tests/support/TempDir.h"
#include "tools/devcloud/DevcloudLauncher.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Uploading a 256 MiB file to the local platform: Repo::UploadContent (streams the file from disk) against the
// same three steps holding the whole file in memory, and against `curl -T` of the file to the same storage
// address. Each variant runs in a child process so that its peak resident memory is its own.
//   bench_cloudapi_upload [MiB]     (default 256; the file goes to a temporary folder and is removed after)
namespace {

uint64_t kSize = 256ull << 20;
constexpr int kRounds = 9;
// The in-memory variant is slow and only shown for its memory; a few rounds do.
constexpr int kMemoryRounds = 3;

struct Env {
    std::string domain;
    std::string token;
    std::string file;
};

Env envFromArgs(char** argv)
{
    return Env{argv[2], argv[3], argv[4]};
}

std::string createDocument(const KivoCloudAPI::Factory& factory, const std::string& name)
{
    const auto created = factory.Repo()->CreateNode("ACMEREPO000001/" + name, "Document");
    return created.httpCode == 200 ? created.value.id : std::string();
}

// Child: the library call.
int childStream(const Env& env, const std::string& node)
{
    const KivoCloudAPI::Factory factory(env.domain, env.token);
    const auto ret = factory.Repo()->UploadContent(node, env.file);
    return ret.httpCode == 200 && ret.value == kSize ? 0 : 1;
}

// Child: the same three steps with the file read whole and sent from memory.
int childMemory(const Env& env, const std::string& node)
{
    const std::string content = QV::readFileContent(env.file);
    const KivoCloudAPI::CloudConfig config(env.domain, env.token);
    auto start = config.make_curlwrapper("https://repo.__DOMAIN__/CONTENT/v0/" + node + "?s3uri=true&overwrite=true");
    if (!start->post(std::string()) || start->httpCode() != 200)
        return 1;
    const auto handOff = KivoCloudAPI::Repo::DecodeUploadStart(start->body());
    CurlWrapper transfer(handOff.value.contentUri);
    if (!transfer.put(content) || transfer.httpCode() != 200)
        return 1;
    auto done = config.make_curlwrapper("https://repo.__DOMAIN__/" + handOff.value.statusUri);
    done->appendHeader("Content-Type: application/json");
    if (!done->post("{ \"status\": \"completed\" }") || done->httpCode() != 200)
        return 1;
    return KivoCloudAPI::Repo::DecodeUploadCompletion(done->body()).value == kSize ? 0 : 1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool writePattern(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::string block(1 << 20, '\0');
    for (uint64_t off = 0; off < kSize; off += block.size()) {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(((off + i) * 2654435761u) >> 13);
        std::fwrite(block.data(), 1, block.size(), f);
    }
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The children learn the size from the environment.
    if (argc == 2 && std::atoi(argv[1]) > 0)
        ::setenv("KIVO_UPLOAD_BENCH_MIB", argv[1], 1);
    if (const char* mib = std::getenv("KIVO_UPLOAD_BENCH_MIB"))
        kSize = uint64_t(std::max(1, std::atoi(mib))) << 20;
    if (argc == 6 && std::string(argv[1]) == "stream")
        return childStream(envFromArgs(argv), argv[5]);
    if (argc == 6 && std::string(argv[1]) == "memory")
        return childMemory(envFromArgs(argv), argv[5]);

    devcloud::DevcloudLauncher cloud;
    cloud.start();
    ::setenv("CURL_CA_BUNDLE", cloud.caBundle().c_str(), 1);
    testsupport::TempDir dir;
    const Env env{cloud.domain(), cloud.issueToken("alice"), dir.file("upload.bin")};
    if (!writePattern(env.file)) {
        std::fprintf(stderr, "bench_cloudapi_upload: cannot write the test file\n");
        return 1;
    }
    const KivoCloudAPI::Factory factory(env.domain, env.token);
    const std::string self = "/proc/self/exe";

    struct Variant {
        explicit Variant(const char* label) : name(label) {}
        const char* name;
        std::vector<double> seconds;
        std::vector<double> cpuSeconds;
        long peakKiB = 0;
    };
    Variant stream("UploadContent, streamed from disk");
    Variant memory("three steps, file held in memory");
    Variant tool("curl -T (transfer step only)");
    // One timed upload of a variant; false when it failed.
    auto runLibrary = [&](Variant& v, int round) {
        const std::string node = createDocument(factory, "bench-" + std::to_string(round) + "-" + v.name[0] +
                                                             std::to_string(v.seconds.size()));
        // Earlier uploads' writes are on disk before the clock starts, not in this one's time.
        ::sync();
        const ChildRun run = runChild(
            {self, &v == &stream ? "stream" : "memory", env.domain, env.token, env.file, node});
        v.seconds.push_back(run.seconds);
        v.cpuSeconds.push_back(run.cpuSeconds);
        v.peakKiB = std::max(v.peakKiB, run.peakKiB);
        factory.Repo()->DeleteNode(node);
        return !node.empty() && run.ok;
    };
    // curl -T to a storage address handed out by the start step; only the transfer is timed.
    auto runTool = [&](int round) {
        const std::string node = createDocument(factory, "bench-curl-" + std::to_string(round));
        const KivoCloudAPI::CloudConfig config(env.domain, env.token);
        auto start = config.make_curlwrapper("https://repo.__DOMAIN__/CONTENT/v0/" + node +
                                             "?s3uri=true&overwrite=true");
        if (!start->post(std::string()) || start->httpCode() != 200)
            return false;
        const auto handOff = KivoCloudAPI::Repo::DecodeUploadStart(start->body());
        ::sync();
        const ChildRun run = runChild({"curl", "--silent", "--show-error", "--fail", "--cacert", cloud.caBundle(),
                                       "--output", "/dev/null", "-T", env.file, handOff.value.contentUri});
        tool.seconds.push_back(run.seconds);
        tool.cpuSeconds.push_back(run.cpuSeconds);
        tool.peakKiB = std::max(tool.peakKiB, run.peakKiB);
        auto done = config.make_curlwrapper("https://repo.__DOMAIN__/" + handOff.value.statusUri);
        done->appendHeader("Content-Type: application/json");
        const bool completed = done->post("{ \"status\": \"completed\" }") && done->httpCode() == 200;
        factory.Repo()->DeleteNode(node);
        return run.ok && completed;
    };

    // On a shared machine the same upload takes 0.5, 1.0 or 1.4 s from one run to the next, with either client and
    // with the server's files in memory too. So the streamed upload and curl -T run back to back in alternating
    // order, and the figures are read three ways: the medians, the median of each pair's ratio, and the fastest run
    // of each, which such slowdowns cannot reach.
    std::vector<double> pairRatios;
    bool ok = true;
    for (int round = 0; round < kRounds && ok; ++round) {
        if (round % 2 == 0)
            ok = runLibrary(stream, round) && runTool(round);
        else
            ok = runTool(round) && runLibrary(stream, round);
        if (ok)
            pairRatios.push_back(stream.seconds.back() / tool.seconds.back());
        if (round < kMemoryRounds)
            ok = ok && runLibrary(memory, round);
    }
    if (!ok) {
        std::fprintf(stderr, "bench_cloudapi_upload: an upload failed\n");
        return 1;
    }
    const double base = median(tool.seconds);
    std::printf("%llu MiB upload to the local platform over loopback HTTPS, median of %d runs (%d held in memory), "
                "peak RSS of the uploading process\n",
                static_cast<unsigned long long>(kSize >> 20), kRounds, kMemoryRounds);
    for (const Variant* v : {&stream, &memory, &tool}) {
        const double s = median(v->seconds);
        std::printf("  %-36s %7.0f ms  %6.0f MiB/s  peak %7.1f MiB  time ratio to curl -T %.2f\n", v->name, s * 1e3,
                    static_cast<double>(kSize >> 20) / s, v->peakKiB / 1024.0, s / base);
    }
    const auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    std::printf("streamed upload / curl -T: fastest runs %.2f (target <= 1.1), median of the %zu back-to-back pairs "
                "%.2f, CPU time of the uploading process %.2f (medians)\n",
                fastest(stream.seconds) / fastest(tool.seconds), pairRatios.size(), median(pairRatios),
                median(stream.cpuSeconds) / median(tool.cpuSeconds));
    return 0;
}
