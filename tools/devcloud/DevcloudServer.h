#pragma once

#include "tools/devcloud/CertificateAuthority.h"
#include "tools/devcloud/FeedService.h"
#include "tools/devcloud/OverrideTable.h"
#include "tools/devcloud/PlatformState.h"
#include "tools/devcloud/RequestLog.h"
#include "tools/devcloud/ServiceCall.h"
#include "tools/devcloud/TlsHttpServer.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace devcloud {

struct DevcloudOptions {
    int port = 0; // 0: any free port
    std::vector<std::string> domainNames; // extra domains "<name>.localhost:<port>"
    std::string seedFile;
    std::string dataDir; // empty: a temporary folder removed at exit, nothing persisted
    bool verbose = false;
};

// The local platform: one HTTPS listener on 127.0.0.1 serving every host "<label>.<domain>" of the default
// domain "localhost:<port>" and of each named domain, plus the control host "control.localhost:<port>".
class DevcloudServer {
public:
    explicit DevcloudServer(DevcloudOptions options);
    ~DevcloudServer();
    DevcloudServer(const DevcloudServer&) = delete;
    DevcloudServer& operator=(const DevcloudServer&) = delete;

    // Host labels of every platform domain.
    static const std::vector<std::string>& hostLabels();

    void bind(); // throws on failure
    void run(); // blocks until stop()
    void stop();

    int port() const { return mPort; }
    std::string domainOf(const std::string& name) const; // "" -> "localhost:<port>"
    std::vector<std::string> domains() const;
    const TlsFiles& tls() const { return mTls; }
    const std::string& dataDir() const { return mDataDir; }
    // Random per start; the control host answers only requests carrying "Authorization: Bearer <secret>".
    const std::string& controlSecret() const { return mControlSecret; }
    // "<data folder>/control-secret", mode 0600.
    std::string controlSecretFile() const;

    // Used by the control host. A domain is named by its name ("default" or "localhost" for the default one) or
    // by its "<host>:<port>".
    std::optional<std::string> tenantName(const std::string& nameOrDomain) const;
    PlatformState* tenant(const std::string& nameOrDomain);
    RequestLog& log() { return mLog; }
    OverrideTable& overrides() { return mOverrides; }
    FeedService& feed() { return mFeed; }
    void resetState();
    void saveDirty();

private:
    static std::string readText(const std::string& path);
    static void storeSeedContent(const std::string& blobDir, const RepositoryTree::Content& content);
    // DevcloudDispatch.cpp
    void dispatch(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader);
    void dispatchControl(ServiceCall& call);
    bool parseHost(const std::string& hostHeader, std::string& tenantName, std::string& label, bool& control) const;
    void logCall(uint64_t seq, const ServiceCall& call, const std::string& tenantName, bool dropped, int overrideId);
    nlohmann::json seed() const;

    DevcloudOptions mOptions;
    std::string mDataDir;
    bool mTemporaryData = false;
    std::string mControlSecret;
    TlsFiles mTls;
    int mPort = 0;
    std::unique_ptr<TlsHttpServer> mServer;
    std::map<std::string, std::unique_ptr<PlatformState>> mTenants; // "" is the default domain
    std::map<std::string, std::unique_ptr<Service>> mServices;
    std::unique_ptr<Service> mPages;
    std::unique_ptr<Service> mControl;
    RequestLog mLog;
    OverrideTable mOverrides;
    FeedService mFeed;
    std::atomic<bool> mStopping{false};
    std::thread mSaver;
};

} // namespace devcloud
