#pragma once

#include "helpers/QVFiles.h"
#include "tests/cli/CliProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/SharedCloud.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <set>

// One local platform for the whole program; every test gets a fresh data folder (token files, preferences).
class KivoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sCloud = &testsupport::sharedCloud(); }

    void SetUp() override
    {
        sCloud->resetState();
        mData = std::make_unique<testsupport::TempDir>();
        // The test process reads and writes the same token files as the children.
        mXdg = std::make_unique<testsupport::ScopedEnv>("XDG_DATA_HOME", mData->path());
        mCa = std::make_unique<testsupport::ScopedEnv>("CURL_CA_BUNDLE", sCloud->caBundle());
        mEnv = clitest::cleanEnvironment();
        mEnv["XDG_DATA_HOME"] = mData->path();
        mEnv["CURL_CA_BUNDLE"] = sCloud->caBundle();
        // The local platform's domains are the deployment's, as for the window's tests: the token may go there.
        ASSERT_TRUE(QV::writeFileAtomic(mData->file("deployment.json"), sCloud->deploymentOverride().dump(), 0644));
        mEnv["KIVO_DEPLOYMENT_OVERRIDE"] = mData->file("deployment.json");
        // The same on a desktop as on a build machine: a test that needs a display names one.
        mEnv.erase("DISPLAY");
        mEnv.erase("WAYLAND_DISPLAY");
    }

    static devcloud::DevcloudLauncher& cloud() { return *sCloud; }
    static std::string domain() { return sCloud->domain(); }

    // A fresh token for a seed user; remembered so that every output is checked for it.
    std::string issue(const std::string& login = "alice")
    {
        std::string token = cloud().issueToken(login);
        mSecrets.insert(token);
        return token;
    }
    void remember(const std::string& secret) { mSecrets.insert(secret); }

    // Runs kivo with `args`; unless it is `kivo token`, checks that no token reached its output.
    clitest::Result kivo(const std::vector<std::string>& args, const std::map<std::string, std::string>& extraEnv = {},
                         const std::optional<std::string>& input = std::nullopt)
    {
        auto env = mEnv;
        for (const auto& [name, value] : extraEnv)
            env[name] = value;
        std::vector<std::string> argv{KIVO_CLI_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        const clitest::Result result = clitest::run(argv, env, input);
        expectNoSecret(args, result.out, result.err);
        return result;
    }

    void expectNoSecret(const std::vector<std::string>& args, const std::string& out, const std::string& err) const
    {
        const bool tokenCommand = std::find(args.begin(), args.end(), "token") != args.end();
        for (const auto& secret : mSecrets) {
            if (!tokenCommand) {
                EXPECT_EQ(out.find(secret), std::string::npos) << "token on stdout of kivo " << joined(args);
            }
            EXPECT_EQ(err.find(secret), std::string::npos) << "token on stderr of kivo " << joined(args);
        }
    }

    static std::string joined(const std::vector<std::string>& args)
    {
        std::string text;
        for (const auto& a : args)
            text += (text.empty() ? "" : " ") + a;
        return text;
    }

    static nlohmann::json parsed(const std::string& text)
    {
        auto doc = nlohmann::json::parse(text, nullptr, false);
        EXPECT_FALSE(doc.is_discarded()) << "not JSON: " << text;
        return doc;
    }

    // A JSON document of kivo: parsed, and carrying the schema version every document has.
    static nlohmann::json document(const std::string& text)
    {
        auto doc = parsed(text);
        EXPECT_EQ(doc.value("schemaVersion", 0), 1) << text;
        return doc;
    }

    // A loopback port nothing listens on.
    static int closedPort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        const int port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }

    // Adds `domains` to kivoSSO's domain list, as a user does in the window: the token may go there.
    void addToDomainList(const std::vector<std::string>& domains) const { writePrefs({{"domainList", domains}}); }

    std::string prefsPath() const { return mData->path() + "/Kivo/kivoSSO.app/kivoSSO_Prefs.json.txt"; }
    void writePrefs(const nlohmann::json& doc) const
    {
        std::filesystem::create_directories(mData->path() + "/Kivo/kivoSSO.app");
        std::ofstream(prefsPath()) << doc.dump(4);
    }

    std::unique_ptr<testsupport::TempDir> mData;
    std::unique_ptr<testsupport::ScopedEnv> mXdg;
    std::unique_ptr<testsupport::ScopedEnv> mCa;
    std::map<std::string, std::string> mEnv;
    std::set<std::string> mSecrets;

    static inline devcloud::DevcloudLauncher* sCloud = nullptr;
};
