#pragma once

#include "cloudapi/Factory.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Every service host of the domain "wire.localhost:<port>" resolves to the one loopback HTTPS server, which records
// each request exactly and answers canned bodies.
class WireTest : public ::testing::Test {
protected:
    static constexpr const char* kToken = "tok-3f9a";

    static std::vector<std::string> hostNames()
    {
        std::vector<std::string> names;
        for (const char* label : {"proxy", "iam", "token-api", "repo", "search", "color", "orra", "storage"})
            names.push_back(std::string(label) + ".wire.localhost");
        return names;
    }

    // Machine settings that would change where requests go or which CA is trusted.
    testsupport::ScopedEnv sslCertFile{"SSL_CERT_FILE", std::nullopt};
    testsupport::ScopedEnv httpProxy{"http_proxy", std::nullopt};
    testsupport::ScopedEnv httpsProxy{"https_proxy", std::nullopt};
    testsupport::ScopedEnv upperHttpsProxy{"HTTPS_PROXY", std::nullopt};
    testsupport::ScopedEnv allProxy{"ALL_PROXY", std::nullopt};
    testsupport::LoopbackServer server{testsupport::LoopbackServer::Scheme::Https, hostNames()};
    testsupport::ScopedEnv caBundle{"CURL_CA_BUNDLE", server.caPath()};
    const std::string domain = "wire.localhost:" + std::to_string(server.port());
    KivoCloudAPI::Factory factory{domain, kToken};

    std::string host(const std::string& label) const
    {
        return label + ".wire.localhost:" + std::to_string(server.port());
    }

    void answer(const std::string& method, const std::string& label, const std::string& path,
                const testsupport::CannedResponse& response)
    {
        server.setResponse(method, path, response, label + ".wire.localhost");
    }

    void answerJson(const std::string& method, const std::string& label, const std::string& path, int status,
                    const std::string& body)
    {
        answer(method, label, path, {status, {{"Content-Type", "application/json"}}, body});
    }

    // The one request the call made.
    testsupport::RecordedRequest onlyRequest() const
    {
        const auto all = server.requests();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? testsupport::RecordedRequest{} : all.front();
    }

    // Header lines exactly as libcurl sends them around the call's own lines.
    std::vector<std::string> headerLines(const std::string& label, const std::vector<std::string>& own,
                                         const std::vector<std::string>& after = {}) const
    {
        std::vector<std::string> lines{"Host: " + host(label), "User-Agent: CurlWrapper/1.0.x", "Accept: */*"};
        lines.insert(lines.end(), own.begin(), own.end());
        lines.insert(lines.end(), after.begin(), after.end());
        return lines;
    }

    static std::string tokenLine() { return std::string("KivoCloud-Token: ") + kToken; }
};
