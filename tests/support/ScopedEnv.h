#pragma once

#include <optional>
#include <string>

namespace testsupport {

// Sets (or, with std::nullopt, unsets) an environment variable for the lifetime of the object and restores the
// previous state afterwards. Not thread-safe: use it on the test's main thread while no other thread reads the
// environment.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string mName;
    std::optional<std::string> mPrevious;
};

// Keeps CA bundles and proxies named by the machine's environment out of a test; each test sets what it needs.
struct NoCaEnvironment {
    ScopedEnv curlBundle{"CURL_CA_BUNDLE", std::nullopt};
    ScopedEnv sslCertFile{"SSL_CERT_FILE", std::nullopt};
    ScopedEnv httpProxy{"http_proxy", std::nullopt};
    ScopedEnv httpsProxy{"https_proxy", std::nullopt};
    ScopedEnv allProxy{"ALL_PROXY", std::nullopt};
};

} // namespace testsupport
