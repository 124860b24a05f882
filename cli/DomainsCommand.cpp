/*
 * Lists the stored domains plus the one in effect. Each row shows the domain's token file and
 * whether that file holds a token. With `check`, every domain is also probed, concurrently. The
 * first loop starts the probes in list order and the second collects them by the same index, so
 * probes[i] belongs to list[i]. The result is printed as a JSON document or a table. The command
 * fails only when `check` is on and the current domain's probe reports it unavailable.
 */
#include "cli/Commands.h"

#include "cli/Domain.h"
#include "cli/JsonDocument.h"
#include "cli/Failure.h"
#include "cloudapi/ServiceAvailability.h"
#include "helpers/QVFiles.h"
#include "http/CurlWrapper.h"
#include "sso/TokenStorage.h"

#include <chrono>
#include <future>
#include <map>

namespace kivo {

namespace {

// Result of one probe. `server` and `failure` stay empty when unknown, and `ms` is the wall time
// spent in ProbeService.
struct Probe {
    bool available = false;
    std::string server;
    std::string failure;
    double ms = 0;
};

Probe probe(const std::string& domain)
{
    Probe p;
    const auto start = std::chrono::steady_clock::now();
    const auto answer = KivoCloudAPI::ProbeService(domain);
    p.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The clock stops before the answer is examined, so `ms` covers only the request.
    p.available = KivoCloudAPI::IsServiceAnswer(*answer);
    // The Server header is parsed only when the transfer completed (curl code 0).
    if (answer->curlCode() == 0)
        KivoCloudAPI::ParseServerHeader(answer->header(), &p.server);
    // Trailing carriage returns and spaces are cut, e.g. "nginx \r" becomes "nginx".
    while (!p.server.empty() && (p.server.back() == '\r' || p.server.back() == ' '))
        p.server.pop_back();
    if (!p.available)
        p.failure = requestFailure(*answer);
    return p;
}

} // namespace

int runDomains(const CommonOptions& options, bool check)
{
    StoredDomains stored = storedDomains();
    auto& list = stored.list;
    // The exact, case-sensitive options.domain is appended when it is missing, so the domain in
    // effect always gets a row and, with check, a probe.
    if (std::find(list.begin(), list.end(), options.domain) == list.end())
        list.push_back(options.domain);

    // Domains with the same identity provider share a file: read each file once.
    std::map<std::string, bool> tokenInFile;
    std::vector<std::future<Probe>> probes;
    for (const auto& domain : list) {
        const std::string file = SSO::TokenStorage::FilePathForDomain(domain);
        // Only the first domain that maps to a file reads it; later domains reuse the stored
        // answer.
        if (!tokenInFile.count(file)) {
            const auto token = SSO::TokenStorage(domain).GetToken();
            tokenInFile[file] = token && !token->empty();
        }
        // A stored domain that is no host name is listed, never contacted.
        if (check && domainProblem(domain).empty())
            probes.push_back(std::async(std::launch::async, probe, domain));
        else if (check)
            probes.push_back(std::async(std::launch::deferred, [domain] {
                return Probe{false, {}, "not a host name", 0};
            }));
    }

    int exitCode = kExitOk;
    nlohmann::json entries = nlohmann::json::array();
    std::vector<std::vector<std::string>> rows;
    // The CHECK header is added only with check, matching the extra cell each row gets below.
    rows.push_back({"", "DOMAIN", "TOKEN FILE", "TOKEN"});
    if (check)
        rows.front().push_back("CHECK");
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string& domain = list[i];
        const std::string file = SSO::TokenStorage::FilePathForDomain(domain);
        const bool current = domain == options.domain;
        // The first loop visited the same list, so every file already has an entry here.
        const bool token = tokenInFile[file];
        nlohmann::json entry = {{"domain", domain}, {"tokenFile", file}, {"tokenStored", token}, {"current", current}};
        std::vector<std::string> row{current ? paint("*", Tone::Good) : " ", domain, QV::filenameOf(file),
                                     token ? paint("stored", Tone::Good) : "-"};
        if (check) {
            // get() blocks until this domain's probe has finished; each future is read exactly
            // once.
            const Probe p = probes[i].get();
            entry["check"] = {{"available", p.available},
                              {"server", p.server.empty() ? nlohmann::json(nullptr) : nlohmann::json(p.server)},
                              {"error", p.failure.empty() ? nlohmann::json(nullptr) : nlohmann::json(p.failure)},
                              {"ms", static_cast<long>(p.ms + 0.5)}};
            char ms[32];
            std::snprintf(ms, sizeof ms, " %.0f ms", p.ms);
            row.push_back(p.available ? paint("ok", Tone::Good) + ms : paint(p.failure, Tone::Bad));
            // Only the current domain's result decides the exit code; other unreachable domains
            // are just shown.
            if (current && !p.available)
                exitCode = kExitFailure;
        }
        entries.push_back(entry);
        rows.push_back(row);
    }
    if (options.json)
        printDocument({{"current", options.domain}, {"domains", entries}});
    else
        printTable(rows);
    return exitCode;
}

} // namespace kivo
