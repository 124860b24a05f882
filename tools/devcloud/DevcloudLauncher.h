#pragma once

// Starts the local platform stand-in `kivo-devcloud` for a test and talks to its control host.
//
//   devcloud::DevcloudLauncher cloud;            // or DevcloudLauncher({{"a", "b"}}) for extra domains
//   cloud.start();                               // port 0, a temporary data folder; throws on failure
//   std::string domain = cloud.domain();         // "localhost:<port>"; hosts are "<label>.localhost:<port>"
//   std::string ca = cloud.caBundle();           // PEM file to trust (CURLOPT_CAINFO, CURL_CA_BUNDLE)
//   std::string token = cloud.issueToken("alice");
//   int id = cloud.addOverride({{"label", "repo"}, {"path", "/NODE/v1/"}, {"status", 500}, {"times", 1}});
//   nlohmann::json log = cloud.requestLog("repo"); // entries: method, target, headerLines, headers, body...
//   // the destructor stops the process (SIGTERM, then SIGKILL)
//
// Seed users (password): alice (alice-pass) in organizations 100001 "Acme Print" (repository ACMEREPO000001)
// and 100002 "Globex Packaging" (GLOBEXREPO0001); bob (bob-pass) in 100001; carol (carol-pass) in 100002.
// Host labels: proxy, iam, token-api, repo, storage, search, orra, color, updates, and web-page hosts vettra,
// usage, dulm, plyset, view, convert, events, w2p, applink, packshots, srvint-sso-api, vede, www.
// The binary path comes from the compile definition KIVO_DEVCLOUD_BIN (or the environment variable of the
// same name, which wins).
//
// When the environment variable KIVO_DEVCLOUD_LOG_DUMP names a folder, every request the server received is
// written there when the launcher stops, one file per launcher ("<program>-<n>.log"), normalised for diffing
// two runs: ports, random hex values and times become placeholders, arrival order is kept. A log cleared
// through clearLog() or resetState() is saved first.

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <string>
#include <vector>

namespace devcloud {

class DevcloudLauncher {
public:
    struct Options {
        std::vector<std::string> domainNames; // extra domains "<name>.localhost:<port>"
        std::string seedFile; // empty: the default seed
        std::string dataDir; // empty: a temporary folder removed when the server stops
        bool verbose = false; // server prints each request on standard error
        std::string binary; // empty: binaryPath()
        int port = 0; // 0: any free port
    };

    // A control call's answer.
    struct Reply {
        long status = 0; // 0 when the server could not be reached
        std::string body;
    };

    DevcloudLauncher();
    explicit DevcloudLauncher(Options options);
    ~DevcloudLauncher();
    DevcloudLauncher(const DevcloudLauncher&) = delete;
    DevcloudLauncher& operator=(const DevcloudLauncher&) = delete;

    // Starts the server and waits until it listens (at most 30 s). Throws std::runtime_error on failure.
    void start();
    // Stops it: SIGTERM, then SIGKILL after 5 s. Safe to call twice.
    void stop();
    bool running() const;

    pid_t pid() const { return mPid; }
    // How the last stop() found the process ended (a waitpid() status), or -1 before any stop.
    int exitStatus() const { return mExitStatus; }
    int port() const { return mPort; }
    // "localhost:<port>" for the default domain, "<name>.localhost:<port>" for a named one.
    std::string domain(const std::string& name = "") const;
    const std::vector<std::string>& domains() const { return mDomains; }
    const std::string& caBundle() const { return mCaBundle; }
    const std::string& dataDir() const { return mDataDir; }
    const std::string& controlSecret() const { return mControlSecret; }
    // "https://<label>.<domain><path>"; an empty label gives the bare domain.
    std::string url(const std::string& label, const std::string& path = "/", const std::string& name = "") const;
    // Update-feed folder on the "updates" host, ending with "/".
    std::string feedFolderUrl(const std::string& name = "") const;
    // Members for the app's KIVO_DEPLOYMENT_OVERRIDE file: feed, start, sample, font, cookie and delay pages,
    // the invalid-token probe, and every family set to the served domains.
    nlohmann::json deploymentOverride() const;

    // Control host ("control.localhost:<port>"). Paths and bodies as documented in ControlService.h. Every call
    // carries the server's control secret.
    Reply control(const std::string& method, const std::string& path, const std::string& body = "") const;
    // Adds an override; returns its id. Members: domain, label, method, path, match ("exact", "prefix",
    // "regex"), status, body, contentType, headers {name: value}, delayMs, drop, times. Throws on refusal.
    int addOverride(const nlohmann::json& spec) const;
    void removeOverride(int id) const;
    void clearOverrides() const;
    // Requests received, in arrival order; optionally one host label and one named domain.
    nlohmann::json requestLog(const std::string& label = "", const std::string& name = "") const;
    void clearLog() const;
    // A fresh API token for a seed user, as if signed in through the browser.
    std::string issueToken(const std::string& login, const std::string& name = "") const;
    void setTokenValid(const std::string& token, bool valid, const std::string& name = "") const;
    nlohmann::json tokens(const std::string& name = "") const;
    void setFeedFile(const std::string& file, const std::string& content) const;
    // Seed data again in every domain; empties the log and the overrides; default feed.
    void resetState() const;

    // Peak resident memory of the server process (VmHWM), in KiB; -1 when unknown.
    long peakMemoryKiB() const;

    static std::string binaryPath();

private:
    nlohmann::json controlJson(const std::string& method, const std::string& path, const std::string& body) const;
    // KIVO_DEVCLOUD_LOG_DUMP: takes the server's log into mDump before it is cleared or the server stops.
    void keepLogForDump() const;
    void writeDump() const;

    Options mOptions;
    pid_t mPid = -1;
    int mExitStatus = -1;
    int mPort = 0;
    std::vector<std::string> mDomains;
    std::string mCaBundle;
    std::string mDataDir;
    std::string mControlSecret;
    std::string mDumpFile; // empty: no dump
    mutable std::string mDump;
};

} // namespace devcloud
